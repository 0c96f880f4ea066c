// The start's raise of the limit of open files, in a child process of its own: a limit lowered
// there cannot be raised again by a user who is not root.
#include "sync/drivers/open_files_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnel::sync {
namespace {

void RaiseUnderAHardLimitOf(rlim_t hard) {
  const rlimit lowered{128, hard};
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
    std::fputs("cannot lower the limit\n", stderr);
    std::_Exit(2);
  }
  const std::optional<std::string> enough = RaiseOpenFilesLimit(100);  // 620 descriptors
  rlimit raised{};
  getrlimit(RLIMIT_NOFILE, &raised);
  const std::optional<std::string> short_of = RaiseOpenFilesLimit(1000);  // 3,320
  const bool right = !enough && raised.rlim_cur == hard && short_of &&
                     short_of->find("holds about 576 of the 1000 displays") != std::string::npos &&
                     short_of->find("too many open files") != std::string::npos;
  std::fprintf(stderr, "soft %llu; %s / %s\n", static_cast<unsigned long long>(raised.rlim_cur),
               enough.value_or("-").c_str(), short_of.value_or("-").c_str());
  std::_Exit(right ? 0 : 1);
}

// A soft limit that holds every display is left as it is: a service manager that gave it may
// forbid the call that would change it.
void LeaveAnAmpleSoftLimit() {
  const rlimit ample{1024, 2048};
  if (setrlimit(RLIMIT_NOFILE, &ample) != 0) {
    std::_Exit(2);
  }
  const std::optional<std::string> short_of = RaiseOpenFilesLimit(100);  // 620 descriptors
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  std::_Exit(!short_of && after.rlim_cur == 1024 ? 0 : 1);
}

TEST(OpenFilesLimit, TheSoftLimitIsRaisedToTheHardAndAShortfallIsTold) {
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  if (now.rlim_max < 2048) {
    GTEST_SKIP() << "the hard limit here is below the case's 2048";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RaiseUnderAHardLimitOf(2048), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(LeaveAnAmpleSoftLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnel::sync
