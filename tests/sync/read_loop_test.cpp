// The Linux displays' loop on real lines (pseudo-terminals): what a loop can get wrong that a
// thread per display cannot. A line closed and opened again under the same name must be read
// and written anew, and a stop must not wait for an open that hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock/clock_packet.h"
#include "clock/local_clock_text.h"
#include "clock/pc_wall_clock.h"
#include "line/serial_line.h"
#include "support/pty_peer.h"
#include "support/readable_flag.h"
#include "sync/drivers/line_drivers.h"

namespace varnel::sync {
namespace {

using namespace std::chrono_literals;
using varnel::testing::PtyPeer;

// The events as they come, for the test to wait on.
class Recorder final : public LineEvents {
 public:
  void LineOpened(std::size_t id, const std::vector<std::string>& /*notes*/) override {
    Add(id, "opened");
  }
  void LineGone(std::size_t id, const std::string& /*why*/) override { Add(id, "gone"); }
  void OpenFailed(std::size_t id, const std::string& why) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      last_why_ = why;
    }
    Add(id, "open failed");
  }
  void Reported(std::size_t id, const JudgedReport& /*report*/) override { Add(id, "report"); }
  void Refused(std::size_t id, long long /*count*/) override { Add(id, "refused"); }

  std::string LastWhy() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return last_why_;
  }

  bool Told(std::size_t id, const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Count(id, what) > 0;
  }

  // Waits (bounded) until display `id` has told `what` `times` times in all.
  bool Await(std::size_t id, const std::string& what, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return Count(id, what) >= times; });
  }

 private:
  void Add(std::size_t id, const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    told_.emplace_back(id, what);
    changed_.notify_all();
  }
  int Count(std::size_t id, const std::string& what) const {
    int count = 0;
    for (const auto& [who, which] : told_) {
      count += who == id && which == what ? 1 : 0;
    }
    return count;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::size_t, std::string>> told_;
  std::string last_why_;
};

std::string ReportNow() {
  return BuildClockPacket(ClockText(PcCivilAt(PcClockNow(), PcClockZone::kLocal)));
}

DisplayConfig Display(const std::string& name, const std::string& port) {
  DisplayConfig d;
  d.name = name;
  d.port = port;
  return d;
}

DriverTiming Quick() {
  DriverTiming timing;
  timing.serial_pause = 20ms;
  return timing;
}

TEST(AgentLoopTest, ADisplayGoneAndBackUnderItsNameIsReadAndWrittenAnew) {
  auto first = std::make_unique<PtyPeer>();
  PtyPeer second;
  char folder_pattern[] = "/tmp/read-loop-XXXXXX";
  ASSERT_NE(mkdtemp(folder_pattern), nullptr);
  const std::string folder = folder_pattern;
  const std::string name = folder + "/display";
  ASSERT_EQ(symlink(first->Path().c_str(), name.c_str()), 0);

  const std::vector<DisplayConfig> displays = {Display("a", name)};
  Recorder events;
  const auto drivers = MakeLineDrivers(
      displays,
      [](const DisplayConfig& d, OpenCancel& /*cancel*/) { return OpenSerialLine(d.port); },
      Quick(), events);
  drivers->Start([] { return false; });

  ASSERT_TRUE(events.Await(0, "opened"));
  first->ReleaseSlave();
  first->Send(ReportNow());
  EXPECT_TRUE(events.Await(0, "report"));
  EXPECT_EQ(drivers->TryWrite(0, "1", 1), std::optional<int>(1));
  EXPECT_EQ(first->Receive(1), "1");

  // Unplugged, and another device comes under the same name.
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(symlink(second.Path().c_str(), name.c_str()), 0);
  first->Vanish();
  ASSERT_TRUE(events.Await(0, "gone"));
  ASSERT_TRUE(events.Await(0, "opened", 2));
  second.ReleaseSlave();
  second.Send(ReportNow());
  EXPECT_TRUE(events.Await(0, "report", 2));
  EXPECT_EQ(drivers->TryWrite(0, "2", 1), std::optional<int>(1));
  EXPECT_EQ(second.Receive(1), "2");

  drivers->Stop();
  EXPECT_EQ(drivers->TryWrite(0, "3", 1), std::nullopt);
  unlink(name.c_str());
  rmdir(folder.c_str());
}

// A reload's changes while the loop runs: an added display is opened and read under its new id,
// a removed one's line is released by the time Remove returns, and one waiting for its device
// is let go at once.
TEST(AgentLoopTest, DisplaysAddedAndRemovedWhileTheLoopRuns) {
  PtyPeer kept;
  PtyPeer removed;
  PtyPeer added;
  const std::vector<DisplayConfig> displays = {Display("kept", kept.Path()),
                                               Display("removed", removed.Path())};
  Recorder events;
  const auto drivers = MakeLineDrivers(
      displays,
      [](const DisplayConfig& d, OpenCancel& /*cancel*/) { return OpenSerialLine(d.port); },
      Quick(), events);
  drivers->Start([] { return false; });
  ASSERT_TRUE(events.Await(0, "opened"));
  ASSERT_TRUE(events.Await(1, "opened"));

  drivers->Add(2, Display("added", added.Path()));
  drivers->Add(3, Display("away", "/dev/no-such-tty"));
  ASSERT_TRUE(events.Await(2, "opened"));
  ASSERT_TRUE(events.Await(3, "open failed"));
  added.ReleaseSlave();
  added.Send(ReportNow());
  EXPECT_TRUE(events.Await(2, "report"));
  EXPECT_EQ(drivers->TryWrite(2, "1", 1), std::optional<int>(1));
  EXPECT_EQ(added.Receive(1), "1");

  removed.ReleaseSlave();
  drivers->Remove(1);
  drivers->Remove(3);
  pollfd hangup{removed.MasterFd(), POLLIN, 0};
  ASSERT_EQ(poll(&hangup, 1, 0), 1);
  EXPECT_NE(hangup.revents & POLLHUP, 0) << "the removed display's line is still open";
  EXPECT_EQ(drivers->TryWrite(1, "2", 1), std::nullopt);
  EXPECT_EQ(drivers->TryWrite(0, "3", 1), std::optional<int>(1));
  drivers->Stop();
}

// An open that does not come back (a server that takes the connection and never answers): a
// stop ends the rest and releases their lines without it; the loop's end waits for it, since
// what the opener refers to may go with the loop's owner.
TEST(AgentLoopTest, AStopDoesNotWaitForAnOpenThatHangs) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool returned = false;
  };
  Gate gate;
  PtyPeer reachable;
  const std::vector<DisplayConfig> displays = {Display("hangs", "/nonexistent/hangs"),
                                               Display("reachable", reachable.Path())};
  Recorder events;
  LineOpener open = [&gate](const DisplayConfig& d,
                            OpenCancel& /*cancel*/) -> std::unique_ptr<ClockLine> {
    if (d.name != "hangs") {
      return OpenSerialLine(d.port);
    }
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, 60s, [&] { return gate.released; });
    gate.returned = true;
    gate.changed.notify_all();
    throw std::runtime_error("the server never answered");
  };
  auto drivers = MakeLineDrivers(displays, std::move(open), Quick(), events);
  drivers->Start([] { return false; });
  ASSERT_TRUE(events.Await(1, "opened"));
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.entered; }));
  }

  drivers->Stop();
  // The open line was released by the stop: it opens again at once.
  EXPECT_NO_THROW(OpenSerialLine(reachable.Path()));
  {
    const std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_FALSE(gate.returned);
  }
  std::thread release([&gate] {
    std::this_thread::sleep_for(100ms);
    const std::lock_guard<std::mutex> lock(gate.mutex);
    gate.released = true;
    gate.changed.notify_all();
  });
  drivers.reset();
  {
    const std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_TRUE(gate.returned) << "the loop ended before its opener";
  }
  release.join();
  // The left opener ends telling no one.
  EXPECT_FALSE(events.Told(0, "open failed"));
}

// A sync of thousands of displays, many unplugged, looks for each every pause: an absent
// device costs one look at its name, and a device that keeps refusing no new thread per try.
TEST(AgentLoopTest, ADisplayThatStaysAwayIsLookedForCheaply) {
  PtyPeer peer;
  char folder_pattern[] = "/tmp/read-loop-XXXXXX";
  ASSERT_NE(mkdtemp(folder_pattern), nullptr);
  const std::string folder = folder_pattern;
  const std::string unplugged = folder + "/unplugged";
  const std::string refusing = folder + "/refusing";
  ASSERT_EQ(symlink(peer.Path().c_str(), refusing.c_str()), 0);

  std::atomic<int> tries_while_away{0};
  std::atomic<int> refusals{0};
  std::atomic<bool> opener_served_again{false};
  const std::vector<DisplayConfig> displays = {Display("unplugged", unplugged),
                                               Display("refusing", refusing)};
  Recorder events;
  const auto drivers = MakeLineDrivers(
      displays,
      [&](const DisplayConfig& d, OpenCancel& /*cancel*/) -> std::unique_ptr<ClockLine> {
        if (d.name == "refusing") {
          thread_local int refusals_on_this_thread = 0;
          if (++refusals_on_this_thread > 1) {
            opener_served_again = true;
          }
          ++refusals;
          throw std::runtime_error("held by another program");
        }
        if (access(d.port.c_str(), F_OK) != 0) {
          ++tries_while_away;
          throw std::runtime_error("no such device");
        }
        return OpenSerialLine(d.port);
      },
      Quick(), events);
  drivers->Start([] { return false; });

  ASSERT_TRUE(events.Await(0, "open failed"));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (refusals < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(refusals.load(), 10) << "the refusing device was not tried again each pause";
  // Ten pauses and more: the absent one was only looked at, after the open that told why.
  EXPECT_EQ(tries_while_away.load(), 1);
  EXPECT_TRUE(opener_served_again) << "a thread was made for every try";

  ASSERT_EQ(symlink(peer.Path().c_str(), unplugged.c_str()), 0);
  EXPECT_TRUE(events.Await(0, "opened")) << "plugged in again and not found";
  drivers->Stop();
  unlink(unplugged.c_str());
  unlink(refusing.c_str());
  rmdir(folder.c_str());
}

// A sync of more displays than its limit of open files allows: the displays left over say why in
// words, beside the code the window gives.
TEST(AgentLoopTest, AnOpenBeyondTheLimitOfOpenFilesSaysSo) {
  PtyPeer peer;
  const std::vector<DisplayConfig> displays = {Display("a", peer.Path())};
  Recorder events;
  const auto drivers = MakeLineDrivers(
      displays,
      [](const DisplayConfig& d, OpenCancel& /*cancel*/) { return OpenSerialLine(d.port); },
      Quick(), events);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor the limit leaves is taken.
  std::vector<int> taken;
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    taken.push_back(null);
    for (int fd = dup(null); fd >= 0; fd = dup(null)) {
      taken.push_back(fd);
    }
  }
  drivers->Start([] { return false; });
  const bool failed = events.Await(0, "open failed");
  for (const int fd : taken) {
    close(fd);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(failed);
  const std::string why = events.LastWhy();
  EXPECT_NE(why.find("too many open files"), std::string::npos) << why;
  EXPECT_NE(why.find("Unable to open com port (win error code: 4)"), std::string::npos) << why;
  EXPECT_TRUE(events.Await(0, "opened")) << "not opened once descriptors were free again";
  drivers->Stop();
}

// A line whose display never says a word: the loop waits on it for ever.
class QuietLine final : public ClockLine {
 public:
  int Write(const void* /*data*/, int count, std::chrono::milliseconds /*timeout*/) override {
    return count;
  }
  ReadResult Read(void* /*buffer*/, int /*capacity*/, std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, timeout, [this] { return interrupted_; })) {
      interrupted_ = false;
      return {ReadStatus::kInterrupted, 0};
    }
    return {ReadStatus::kTimedOut, 0};
  }
  void Interrupt() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  int WaitHandle() const override { return never_readable_.Handle(); }

 private:
  varnel::testing::ReadableFlag never_readable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool interrupted_ = false;
};

// More lines than openers run at once are all opened, the openers taking the rest in turn.
TEST(AgentLoopTest, MoreLinesThanOpenersAreAllOpened) {
  constexpr std::size_t kLines = 300;
  std::vector<DisplayConfig> displays;
  for (std::size_t i = 0; i < kLines; ++i) {
    displays.push_back(Display("d" + std::to_string(i), "quiet"));
  }
  Recorder events;
  const auto drivers = MakeLineDrivers(
      displays, [](const DisplayConfig&, OpenCancel&) { return std::make_unique<QuietLine>(); },
      Quick(), events);
  drivers->Start([] { return false; });
  for (std::size_t id = 0; id < kLines; ++id) {
    ASSERT_TRUE(events.Await(id, "opened")) << id;
  }
  EXPECT_EQ(drivers->TryWrite(kLines - 1, "1", 1), std::optional<int>(1));
  drivers->Stop();
}

}  // namespace
}  // namespace varnel::sync
