// The system's clock watch sees a daylight-saving change in the second before it happens, so the
// packets of that second already carry the new local time. The zone is a POSIX TZ rule whose
// change falls a few seconds from now, given to a child process of this test (the machine's zone
// is never touched).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sync/engine/clock_jump_detector.h"

extern char** environ;

namespace varnel::sync {
namespace {

constexpr const char* kChildVariable = "VARNEL_SYNC_TZ_CHILD";

// The child: polls as the service does, several times a second, and prints the time of the
// first poll that reports the change and what it said.
TEST(ClockJumpWatchChild, ReportsTheChange) {
  if (std::getenv(kChildVariable) == nullptr) {  // NOLINT(concurrency-mt-unsafe)
    GTEST_SKIP() << "run by ClockJumpWatchPosix";
  }
  const auto watch = OpenSystemClockJumpWatch([] {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const ClockJump& jump : watch->Poll()) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      std::printf("JUMP %lld %s\n", static_cast<long long>(now.tv_sec), jump.what.c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("NO JUMP\n");
}

TEST(ClockJumpWatchPosix, SeesADaylightSavingChangeInTheSecondBeforeIt) {
  const time_t change = time(nullptr) + 3;
  tm utc{};
  gmtime_r(&change, &utc);
  // Standard time is UTC; summer time (one hour ahead) starts at `change` and ends half a year on.
  char rule[96];
  (void)std::snprintf(rule, sizeof rule, "STD0DST-1,%d/%02d:%02d:%02d,%d/0", utc.tm_yday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec, (utc.tm_yday + 180) % 365);

  const std::string self = "/proc/self/exe";
  const std::string filter = "--gtest_filter=ClockJumpWatchChild.*";
  const std::string tz = std::string("TZ=") + rule;
  const std::string child = std::string(kChildVariable) + "=1";
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(tz.c_str()), const_cast<char*>(child.c_str()), nullptr};
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n = 0; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  const std::size_t at = output.find("JUMP ");
  ASSERT_NE(at, std::string::npos) << output;
  const long long seen = std::atoll(output.c_str() + at + 5);
  EXPECT_EQ(seen, static_cast<long long>(change) - 1) << output;
  EXPECT_NE(output.find("UTC offset +00:00 -> +01:00"), std::string::npos) << output;
}

}  // namespace
}  // namespace varnel::sync
