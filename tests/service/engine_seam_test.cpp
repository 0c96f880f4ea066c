// The service's seam with the sync engine, run in-process against a real engine: a pty plays the
// display, the log lines are collected as the service's log would get them.
#include "service/engine_seam.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/exit_codes.h"
#include "support/pty_peer.h"

namespace varnel::service {
namespace {

using namespace std::chrono_literals;

// Bounds a wait that should end at once; only there to turn a hang into a failure.
constexpr auto kPatience = 30s;

class Lines {
 public:
  sync::SyncLog::Sink Sink() {
    return [this](const std::string& line, sync::LogEvent event) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
      events_.push_back(event);
      added_.notify_all();
    };
  }
  // Waits until `count` lines hold `text`.
  bool WaitFor(const std::string& text, int count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, kPatience, [&] { return CountLocked(text) >= count; });
  }
  int Count(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(text);
  }
  // What the line that holds `text` tells, for the Event Log and the journal.
  std::optional<sync::LogEvent> EventOf(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) {
        return events_[i];
      }
    }
    return std::nullopt;
  }
  std::string All() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) {
      all += line + "\n";
    }
    return all;
  }

 private:
  int CountLocked(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines_) {
      n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
  }
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
  std::vector<sync::LogEvent> events_;
};

class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text)
      : path_(::testing::TempDir() + "engine_seam_test_" + std::to_string(++count_) + ".toml") {
    std::ofstream(path_) << text;
  }
  ~ConfigFile() { (void)std::remove(path_.c_str()); }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  static inline int count_ = 0;
  std::string path_;
};

// The engine on a thread of its own; stopped and joined however the test ends.
class RunningEngine {
 public:
  RunningEngine(const std::string& config, Lines& lines)
      : thread_([this, config, &lines] {
          control_.WhenRunning([this] { ++running_; });
          code_ = RunEngine(config, lines.Sink(), control_);
        }) {}
  ~RunningEngine() { Stop(); }
  RunningEngine(const RunningEngine&) = delete;
  RunningEngine& operator=(const RunningEngine&) = delete;

  EngineControl& control() { return control_; }
  int running() const { return running_; }
  int Stop() {
    control_.Stop();
    if (thread_.joinable()) {
      thread_.join();
    }
    return code_;
  }

 private:
  EngineControl control_;
  std::atomic<int> running_{0};
  int code_ = -1;
  std::thread thread_;
};

TEST(EngineSeamTest, ConfigThatCannotBeUsedStopsWithUsageNamingFileAndLine) {
  const ConfigFile config("interval = 3600\n[display.hall]\nport = \"nowhere://x\"\n");
  Lines lines;
  EngineControl control;
  bool running = false;
  control.WhenRunning([&running] { running = true; });
  EXPECT_EQ(RunEngine(config.path(), lines.Sink(), control), host::kExitUsage);
  EXPECT_FALSE(running);
  EXPECT_EQ(lines.Count("config: " + config.path() + ":2: display \"hall\""), 1) << lines.All();
  EXPECT_EQ(lines.EventOf("config: "), sync::LogEvent::kConfigError);
}

// The service ends each of these as `varnel-clock sync` does: the caller's to fix, 64.
TEST(EngineSeamTest, FacesThatCannotBeMadeStopWithUsageBeforeRunning) {
  testing::PtyPeer display;
  const std::string port = "[display.hall]\nport = \"" + display.Path() + "\"\n";
  const std::string missing_folder = "/nonexistent-varnel-folder/";
  const ConfigFile not_a_socket("");
  const std::string own_socket =
      "status_socket = \"" + ::testing::TempDir() + "engine_seam_faces.sock\"\n";
  for (const std::string& faces :
       {"csv = \"" + missing_folder + "sync.csv\"\n" + own_socket,
        "metrics_file = \"" + missing_folder + "sync.prom\"\n" + own_socket,
        "status_socket = \"" + not_a_socket.path() + "\"\n"}) {
    const ConfigFile config("allow_unsynced = true\n" + faces + port);
    Lines lines;
    EngineControl control;
    EXPECT_EQ(RunEngine(config.path(), lines.Sink(), control), host::kExitUsage) << faces;
    EXPECT_EQ(lines.Count("cannot run: "), 1) << lines.All();
    EXPECT_EQ(lines.EventOf("cannot run: "), sync::LogEvent::kError);
  }
}

TEST(EngineSeamTest, NothingToDoIdlesUntilStopped) {
  const ConfigFile no_display("interval = 600\n");
  for (const std::string& path : {no_display.path(), no_display.path() + ".absent"}) {
    Lines lines;
    RunningEngine engine(path, lines);
    ASSERT_TRUE(lines.WaitFor("nothing to do: ")) << lines.All();
    EXPECT_EQ(lines.EventOf("nothing to do: "), sync::LogEvent::kIdle);
    EXPECT_EQ(engine.Stop(), host::kExitOk);
    EXPECT_EQ(engine.running(), 1);
    EXPECT_EQ(lines.Count("sync: stopped"), 1) << lines.All();
  }
}

TEST(EngineSeamTest, ClockStepFromTheSystemSetsEveryDisplayAtOnceAndStopReleasesTheLine) {
  testing::PtyPeer display;
  const ConfigFile config("allow_unsynced = true\n[display.hall]\nport = \"" + display.Path() +
                          "\"\n");
  Lines lines;
  RunningEngine engine(config.path(), lines);
  ASSERT_TRUE(lines.WaitFor("hall: set (")) << lines.All();
  display.ReleaseSlave();
  engine.control().ClockStepped();
  ASSERT_TRUE(lines.WaitFor("PC clock stepped (the system tells): every display is due"))
      << lines.All();
  ASSERT_TRUE(lines.WaitFor("hall: set (", 2)) << lines.All();
  std::string packets;
  while (std::count(packets.begin(), packets.end(), '*') < 2) {
    const std::string more = display.Receive(1, kPatience);
    ASSERT_FALSE(more.empty()) << packets;
    packets += more;
  }
  EXPECT_EQ(engine.Stop(), host::kExitOk);
  EXPECT_EQ(engine.running(), 1);
  // The line is closed: the display's side hangs up.
  pollfd hangup{display.MasterFd(), POLLIN, 0};
  ASSERT_EQ(poll(&hangup, 1, 0), 1);
  EXPECT_NE(hangup.revents & POLLHUP, 0);
}

// The service manager's PARAMCHANGE: the config read afresh and applied display by display, or
// refused whole, each told once to the log and typed for the Event Log.
TEST(EngineSeamTest, AChangedConfigIsAppliedOnReloadAndOneThatCannotBeUsedChangesNothing) {
  testing::PtyPeer hall;
  testing::PtyPeer porch;
  const std::string path = ::testing::TempDir() + "engine_seam_reload.toml";
  const auto write = [&path](const std::string& text) {
    // An allowed offset far beyond what a busy machine makes of the reports: any set beside the
    // first one would be the reload's.
    std::ofstream(path + ".new") << "allow_unsynced = true\nmax_offset = 60\n" << text;
    std::rename((path + ".new").c_str(), path.c_str());
  };
  const std::string hall_table = "[display.hall]\nport = \"" + hall.Path() + "\"\n";
  write(hall_table);
  Lines lines;
  RunningEngine engine(path, lines);
  ASSERT_TRUE(lines.WaitFor("hall: set (")) << lines.All();
  write(hall_table + "interval = 600\n[display.porch]\nport = \"" + porch.Path() + "\"\n");
  engine.control().Reload();
  ASSERT_TRUE(lines.WaitFor("reloaded " + path + ": 1 added, 0 removed, 1 changed, 0 unchanged"))
      << lines.All();
  EXPECT_EQ(lines.EventOf("reloaded "), sync::LogEvent::kReloaded);
  ASSERT_TRUE(lines.WaitFor("porch: set (start)")) << lines.All();

  write(hall_table + "speed = 9600\n");
  engine.control().Reload();
  ASSERT_TRUE(lines.WaitFor("reload refused, the displays run on as they were: " + path + ":5: "))
      << lines.All();
  EXPECT_EQ(lines.EventOf("reload refused"), sync::LogEvent::kNotReloaded);
  EXPECT_EQ(engine.Stop(), host::kExitOk);
  EXPECT_EQ(lines.Count("hall: set ("), 1) << lines.All();
  EXPECT_EQ(lines.Count("hall: open "), 1) << lines.All();
  (void)std::remove(path.c_str());
}

}  // namespace
}  // namespace varnel::service
