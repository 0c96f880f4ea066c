// The service's scheduling against fake lines and a fake clock watch, on the real clock: who is
// set when, and that no display waits for another.
#include "sync/engine/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "clock/civil_time.h"
#include "clock/clock_packet.h"
#include "clock/local_clock_text.h"
#include "clock/pc_wall_clock.h"
#include "fake_sync_parts.h"
#include "sync/faces/sync_log_observer.h"

namespace varnel::sync {
namespace {

using namespace std::chrono_literals;
using testing::FakeClockWatch;
using testing::FakeDisplay;
using testing::FakeLine;

constexpr std::size_t kPacket = kSetClockPacketBytes;

class SyncServiceTest : public ::testing::Test {
 protected:
  FakeDisplay& Display(const std::string& name) {
    auto& slot = displays_[name];
    if (!slot) {
      slot = std::make_unique<FakeDisplay>();
    }
    return *slot;
  }

  // Each named display on its fake line, "fake:NAME".
  SyncConfig Config(const std::vector<std::string>& names) {
    SyncConfig config;
    for (const std::string& name : names) {
      Display(name);
      DisplayConfig d;
      d.name = name;
      d.port = "fake:" + name;
      d.interval = interval_;
      config.displays.push_back(d);
    }
    return config;
  }

  void Start(const std::vector<std::string>& names, bool allow_unsynced = false,
             bool stop_first = false) {
    SyncConfig config = Config(names);
    config.allow_unsynced = allow_unsynced;
    SyncParts parts;
    parts.open_line = [this](const DisplayConfig& d,
                             OpenCancel& cancel) -> std::unique_ptr<ClockLine> {
      if (before_open_) {
        before_open_(cancel);
      }
      FakeDisplay& display = *displays_.at(d.name);
      {
        const std::lock_guard<std::mutex> lock(display.mutex);
        if (!display.present) {
          throw std::runtime_error("no such device");
        }
      }
      return std::make_unique<FakeLine>(display);
    };
    parts.open_clock_watch = [this](std::function<void()> wake) {
      const std::lock_guard<std::mutex> lock(clock_.mutex);
      clock_.wake = std::move(wake);
      return std::make_unique<FakeClockWatch>(clock_);
    };
    parts.pc_clock_synced = [this] {
      ++synced_asked_;
      return std::optional<bool>(synced_.load());
    };
    parts.driver_timing.serial_pause = 20ms;
    parts.turned = [this] {
      if (turned_) {
        turned_();
      }
    };
    log_ = std::make_unique<SyncLog>(
        [this](const std::string& line, LogEvent /*event*/) {
          const std::lock_guard<std::mutex> lock(log_mutex_);
          lines_.push_back(line);
        },
        "");
    log_observer_ = std::make_unique<LogObserver>(*log_);
    service_ = std::make_unique<Scheduler>(config, parts);
    service_->AddObserver(*log_observer_);
    if (also_told_ != nullptr) {
      service_->AddObserver(*also_told_);
    }
    if (stop_first) {
      service_->Stop();
    }
    thread_ = std::thread([this] { service_->Run(); });
  }

  void TearDown() override {
    if (service_) {
      service_->Stop();
      thread_.join();
      service_.reset();
    }
    for (auto& [name, display] : displays_) {
      EXPECT_EQ(display->open_lines, 0) << name << ": line not released";
    }
  }

  void Jump(DueReason reason) {
    std::function<void()> wake;
    {
      const std::lock_guard<std::mutex> lock(clock_.mutex);
      clock_.pending.push_back({reason, DueReasonText(reason)});
      wake = clock_.wake;
    }
    wake();
  }

  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  bool Received(const std::string& name, std::size_t bytes) {
    return WaitFor([&] { return Display(name).Received().size() >= bytes; });
  }

  bool Logged(const std::string& text) {
    return WaitFor([&] {
      const std::lock_guard<std::mutex> lock(log_mutex_);
      for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) {
          return true;
        }
      }
      return false;
    });
  }

  std::string Log() {
    const std::lock_guard<std::mutex> lock(log_mutex_);
    std::string all;
    for (const std::string& line : lines_) {
      all += line + "\n";
    }
    return all;
  }

  std::map<std::string, std::unique_ptr<FakeDisplay>> displays_;
  std::function<void(OpenCancel&)> before_open_;  // on a driver's thread, before each open
  std::function<void()> turned_;                   // each time round the scheduler's loop
  SyncObserver* also_told_ = nullptr;              // an observer beside the log's
  FakeClockWatch::Shared clock_;
  std::atomic<bool> synced_{true};
  std::atomic<long long> synced_asked_{0};
  std::chrono::seconds interval_{3600};
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
  std::unique_ptr<SyncLog> log_;
  std::unique_ptr<LogObserver> log_observer_;
  std::unique_ptr<Scheduler> service_;
  std::thread thread_;
};

// The packet for the second the PC's local time shows at `at`.
std::string PacketAt(PcInstant at) {
  return BuildClockPacket(ClockText(PcCivilAt(at, PcClockZone::kLocal)));
}

TEST_F(SyncServiceTest, EveryDisplayDueGetsItsPacketRightAfterTheSameChangeOfSecond) {
  Display("hung").takes = 0;  // takes no byte at all
  Display("slow").takes = 1;  // one byte per write
  std::string garbage;
  for (int i = 0; i < 2000; ++i) {
    garbage += "*\x01garbage\xff\r";
  }
  Display("noisy").Send(garbage);
  Start({"a", "hung", "slow", "noisy", "b"});

  ASSERT_TRUE(Received("a", kPacket));
  ASSERT_TRUE(Received("b", kPacket));
  ASSERT_TRUE(Received("slow", kPacket));
  ASSERT_TRUE(Received("noisy", kPacket));
  const auto a = Display("a").Writes();
  const auto b = Display("b").Writes();
  const auto slow = Display("slow").Writes();
  // The first byte of each went before the rest of any, right after a change of second.
  EXPECT_EQ(a.front().bytes, "*");
  EXPECT_LE(a.back().at, slow.back().at);
  EXPECT_LE(slow.front().at, a.back().at);
  // The slow line takes one byte per write: the others had their whole packets first.
  EXPECT_LE(b.back().at, slow[2].at) << "a display waited for a slow line";
  const std::string packet = PacketAt(a.front().wall);
  EXPECT_EQ(Display("a").Received(), packet);
  EXPECT_EQ(Display("b").Received(), packet);
  EXPECT_EQ(Display("slow").Received(), packet);
  EXPECT_EQ(Display("noisy").Received(), packet);
  EXPECT_LT(a.front().wall.time_since_epoch() % 1s, 200ms) << "not right after a change of second";

  EXPECT_TRUE(Logged("hung: not set (start): the line took no byte"));
  EXPECT_TRUE(Logged("a: set (start) to "));
  EXPECT_TRUE(Logged("noisy: refused "));

  // Nothing more is due for an hour; the hung line is tried again each second but told of once.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Display("a").Received(), packet);
  EXPECT_EQ(Display("slow").Received(), packet);
  const std::string log = Log();
  EXPECT_EQ(log.find("hung: not set"), log.rfind("hung: not set")) << log;
}

TEST_F(SyncServiceTest, AJumpOfThePcClockSetsEveryDisplayAgainWithinASecond) {
  for (const DueReason jump : {DueReason::kClockStep, DueReason::kUtcOffset}) {
    SCOPED_TRACE(DueReasonText(jump));
    Start({"a", "b"});
    ASSERT_TRUE(Received("a", kPacket));
    ASSERT_TRUE(Received("b", kPacket));
    const auto jumped = std::chrono::steady_clock::now();
    Jump(jump);
    ASSERT_TRUE(Received("a", 2 * kPacket));
    ASSERT_TRUE(Received("b", 2 * kPacket));
    // Within the next change of second; a generous bound for a loaded machine.
    EXPECT_LT(Display("a").Writes().back().at - jumped, 2500ms);
    EXPECT_TRUE(Logged(std::string("a: set (") + DueReasonText(jump) + ")"));
    TearDown();
    displays_.clear();
  }
}

TEST_F(SyncServiceTest, ADisplayThatComesBackIsSetAgainAndNothingIsSentWhileItIsAway) {
  Start({"a", "b"});
  ASSERT_TRUE(Received("a", kPacket));
  Display("a").Unplug();
  EXPECT_TRUE(Logged("a: gone: "));
  EXPECT_TRUE(Logged("a: cannot open fake:a: no such device"));
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(Display("a").Received().size(), kPacket);
  Display("a").Plug();
  ASSERT_TRUE(Received("a", 2 * kPacket));
  EXPECT_TRUE(Logged("a: back on fake:a"));
  EXPECT_TRUE(Logged("a: set (back)"));
  EXPECT_EQ(Display("b").Received().size(), kPacket);
}

TEST_F(SyncServiceTest, ALineThatGoesWhileTheServiceIsBusyIsToldOpenBeforeGone) {
  // The line opens while the service is busy elsewhere (here: in its first look at the PC
  // clock), goes at once, and cannot be opened again until the service gets to its events.
  FakeDisplay& a = Display("a");
  a.goes_at_once = true;
  // The hooks run on the service's threads until the fixture stops it, after this body has
  // returned: what they count lives as long as they do.
  const auto polled = std::make_shared<std::atomic<bool>>(false);
  const auto opens = std::make_shared<std::atomic<int>>(0);
  before_open_ = [polled, opens, &a](OpenCancel& /*cancel*/) {
    WaitFor([&] { return polled->load(); });
    if (++*opens > 1) {
      a.Unplug();
    }
  };
  clock_.on_poll = [polled, opens] {
    if (!polled->exchange(true)) {
      WaitFor([&] { return opens->load() >= 2; });
    }
  };
  Start({"a"});
  ASSERT_TRUE(Logged("a: cannot open fake:a"));
  const std::string log = Log();
  const std::size_t open = log.find("a: open fake:a");
  const std::size_t gone = log.find("a: gone: ");
  ASSERT_NE(open, std::string::npos) << log;
  ASSERT_NE(gone, std::string::npos) << log;
  EXPECT_LT(open, gone) << log;
  EXPECT_LT(gone, log.find("a: cannot open fake:a")) << log;
}

// An open that waits on the network (a server that takes the connection and never answers)
// is given up by the stop, so the service ends without waiting for it.
TEST_F(SyncServiceTest, AStopGivesUpAnOpenThatWaits) {
  const auto entered = std::make_shared<std::atomic<bool>>(false);
  const auto given_up = std::make_shared<std::atomic<bool>>(false);
  before_open_ = [entered, given_up](OpenCancel& cancel) {
    std::mutex mutex;
    std::condition_variable woken;
    bool cancelled = false;
    {
      const auto watch = cancel.WatchWith([&] {
        const std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        woken.notify_all();
      });
      entered->store(true);
      std::unique_lock<std::mutex> lock(mutex);
      given_up->store(woken.wait_for(lock, 20s, [&] { return cancelled; }));
    }
    throw NetworkLineError(kOpenCancelledText);
  };
  Start({"a"});
  ASSERT_TRUE(WaitFor([&] { return entered->load(); }));
  service_->Stop();
  thread_.join();
  service_.reset();
  EXPECT_TRUE(given_up->load()) << "the open waited for its own time-out";
  // Given up by a stop, an open is no failure to tell.
  EXPECT_EQ(Log().find("cannot open"), std::string::npos) << Log();
}

// A report as the display sends it at its own change of second, `ahead` of the PC.
std::string ReportAhead(std::chrono::seconds ahead) {
  const CivilNanos now = PcCivilAt(PcClockNow(), PcClockZone::kLocal) + ahead / 1ns;
  return "*2:00=" + PacketFieldsText(now) + "#\r\n";
}

TEST_F(SyncServiceTest, AReportBeyondTheAllowedOffsetSetsTheDisplayAgain) {
  Start({"a"});
  ASSERT_TRUE(Received("a", kPacket));
  std::this_thread::sleep_for(600ms);  // past the display's answer to the packet
  WaitForNextSecond();
  Display("a").Send(ReportAhead(0s));
  EXPECT_TRUE(Logged("a: verdict: right, offset "));
  std::this_thread::sleep_for(950ms);
  WaitForNextSecond();
  Display("a").Send(ReportAhead(5s));
  EXPECT_TRUE(Logged("a: beyond the allowed offset: offset +49"));
  ASSERT_TRUE(Received("a", 2 * kPacket));
  EXPECT_TRUE(Logged("a: set (offset)"));
}

// After a stall (SIGSTOP, a machine that froze), the reports of several seconds are read at once:
// none of them can be timed by its arrival, the oldest least. The display is judged by the next
// one read in time, and a right display is not set again.
TEST_F(SyncServiceTest, ReportsThatWaitedInTheLineAreNotTimed) {
  Start({"a"});
  ASSERT_TRUE(Received("a", kPacket));
  std::this_thread::sleep_for(600ms);  // past the display's answer to the packet
  WaitForNextSecond();
  std::string waited;
  for (int late = 6; late >= 0; --late) {
    waited += ReportAhead(std::chrono::seconds(-late));
  }
  Display("a").Send(waited);
  std::this_thread::sleep_for(950ms);
  WaitForNextSecond();
  Display("a").Send(ReportAhead(0s));
  EXPECT_TRUE(Logged("a: verdict: right, offset "));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Log().find("beyond"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("verdict: off"), std::string::npos) << Log();
  EXPECT_EQ(Display("a").Received().size(), kPacket);
}

TEST_F(SyncServiceTest, NoDisplayIsSetWhileThePcClockIsNotSynchronisedUnlessAllowed) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    synced_ = false;
    Start({"a"}, allowed);
    if (allowed) {
      EXPECT_TRUE(Logged("setting displays all the same"));
      EXPECT_TRUE(Received("a", kPacket));
    } else {
      EXPECT_TRUE(Logged("no display is set until it is"));
      std::this_thread::sleep_for(1500ms);
      EXPECT_TRUE(Display("a").Received().empty());
      synced_ = true;
      EXPECT_TRUE(Logged("the PC clock is synchronised"));
      EXPECT_TRUE(Received("a", kPacket));
    }
    TearDown();
    displays_.clear();
    const std::lock_guard<std::mutex> lock(log_mutex_);  // the log's writer may still be at it
    lines_.clear();
  }
}

// An NTP outage that lasts hours: a display whose interval comes due meanwhile is held back, and
// the scheduler looks at the PC clock again now and then instead of without pause.
TEST_F(SyncServiceTest, ADisplayHeldBackByAnUnsynchronisedPcClockCostsNoBusyWait) {
  interval_ = 1s;
  Start({"a"});
  ASSERT_TRUE(Received("a", kPacket));
  synced_ = false;
  ASSERT_TRUE(Logged("no display is set until it is"));
  const long long asked_before = synced_asked_.load();
  std::this_thread::sleep_for(2s);
  // Held back, it is looked at about once a second; a scheduler that spins asks without end.
  EXPECT_LT(synced_asked_.load() - asked_before, 50);
  const std::size_t sets = Display("a").Received().size();
  EXPECT_EQ(sets, kPacket);
  synced_ = true;
  EXPECT_TRUE(Received("a", 2 * kPacket));
}

// A watchdog fed from the scheduler's loop: the loop turns at least once a second when nothing is
// due, and not at all while it is stuck (here in an observer that does not return).
TEST_F(SyncServiceTest, TheLoopTurnsWhileIdleAndNotWhileStuck) {
  std::atomic<int> turns{0};
  turned_ = [&turns] { ++turns; };
  struct Stuck : SyncObserver {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool entered = false;
    bool released = false;
    void OpenFailed(const DisplayRecord& /*display*/, const std::string& /*why*/) override {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      released_cv.wait(lock, [this] { return released; });
    }
    bool Entered() {
      const std::lock_guard<std::mutex> lock(mutex);
      return entered;
    }
  } stuck;
  also_told_ = &stuck;
  Display("away").present = false;
  Start({"away"});
  ASSERT_TRUE(WaitFor([&] { return stuck.Entered(); }));
  const int before = turns.load();
  std::this_thread::sleep_for(2500ms);  // free, the loop would have turned twice in this
  EXPECT_EQ(turns.load(), before) << "the loop turned while stuck in an observer";
  {
    const std::lock_guard<std::mutex> lock(stuck.mutex);
    stuck.released = true;
  }
  stuck.released_cv.notify_all();
  // Nothing is due now (the display is away, told once): the loop turns all the same.
  const int after = turns.load();
  EXPECT_TRUE(WaitFor([&] { return turns.load() >= after + 3; }, 20s));
  service_->Stop();
  thread_.join();
  service_.reset();
}

TEST_F(SyncServiceTest, AStopBeforeTheDisplaysAreStartedEndsTheRunWithoutOpeningALine) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("d" + std::to_string(i));
  }
  Start(names, false, true);
  thread_.join();
  service_.reset();
  EXPECT_TRUE(Logged("sync: stopped"));
  for (const std::string& name : names) {
    EXPECT_EQ(Display(name).opens, 0) << name;
  }
}

TEST_F(SyncServiceTest, EachDisplaysRecordFollowsWhatHappened) {
  Display("gone").present = false;
  Start({"a", "gone"});
  ASSERT_TRUE(Received("a", kPacket));
  std::this_thread::sleep_for(600ms);  // past the display's answer to the packet
  WaitForNextSecond();
  Display("a").Send(ReportAhead(0s));
  ASSERT_TRUE(Logged("a: verdict: right, offset "));
  const std::vector<DisplayRecord> records = service_->Snapshot();
  ASSERT_EQ(records.size(), 2U);
  const DisplayRecord& a = records[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.line, "fake:a");
  EXPECT_EQ(a.state, DisplayState::kReporting);
  EXPECT_EQ(a.last_set_reason, "start");
  EXPECT_EQ(a.last_set_verdict, "right");
  EXPECT_EQ(a.sets.at("start"), 1);
  ASSERT_TRUE(a.last_report.has_value());
  EXPECT_LT(std::chrono::abs(a.last_report->offset), 250ms);
  const DisplayRecord& gone = records[1];
  EXPECT_EQ(gone.state, DisplayState::kAbsent);
  EXPECT_EQ(gone.errors.at("open"), 1);
  EXPECT_EQ(gone.Sets(), 0);
}

// A reload applies the config display by display: the one added is opened and set as at the
// start, the removed one's line is released before the reload is told, and the others are
// neither reopened nor set again, whether their settings changed or not.
TEST_F(SyncServiceTest, AReloadOpensTheAddedReleasesTheRemovedAndLeavesTheOthersOpen) {
  Start({"same", "changed", "removed"});
  for (const std::string name : {"same", "changed", "removed"}) {
    ASSERT_TRUE(Received(name, kPacket)) << name;
  }
  SyncConfig next = Config({"same", "changed", "added"});
  next.displays[1].interval = 2 * interval_;
  next.displays[1].zone = PcClockZone::kUtc;
  next.csv_path = "offsets.csv";
  service_->Reload({"sync.toml", next, ""});
  ASSERT_TRUE(
      Logged("reloaded sync.toml: 1 added, 1 removed, 1 changed, 1 unchanged; csv takes "
             "effect at the next start"))
      << Log();
  EXPECT_EQ(Display("removed").open_lines, 0) << "the removed display's line is still open";

  ASSERT_TRUE(Received("added", kPacket));
  EXPECT_TRUE(Logged("added: set (start)"));
  std::vector<std::string> names;
  for (const DisplayRecord& record : service_->Snapshot()) {
    names.push_back(record.name);
    if (record.name == "changed") {
      EXPECT_EQ(record.interval, 2 * interval_);
      EXPECT_EQ(record.zone, "UTC");
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"same", "changed", "added"}));
  EXPECT_FALSE(service_->RequestSetNow("removed", "test"));
  for (const std::string name : {"same", "changed"}) {
    EXPECT_EQ(Display(name).opens, 1) << name << " was opened again";
    EXPECT_EQ(Display(name).Received().size(), kPacket) << name << " was set again";
  }
  EXPECT_EQ(Display("removed").opens, 1);
  EXPECT_EQ(Display("removed").Received().size(), kPacket);

  // A display whose line changes is another display: removed and added.
  SyncConfig moved = Config({"same", "changed", "added"});
  moved.displays[0].port = "fake:elsewhere";
  moved.displays[1] = next.displays[1];
  service_->Reload({"sync.toml", moved, ""});
  ASSERT_TRUE(Logged("reloaded sync.toml: 1 added, 1 removed, 0 changed, 2 unchanged")) << Log();
  ASSERT_TRUE(Received("same", 2 * kPacket));
  EXPECT_EQ(Display("same").opens, 2);
  EXPECT_EQ(Display("same").open_lines, 1);
}

TEST_F(SyncServiceTest, AReloadRefusedOrWithoutAConfigFileChangesNothing) {
  Start({"a", "b"});
  ASSERT_TRUE(Received("a", kPacket));
  ASSERT_TRUE(Received("b", kPacket));
  service_->Reload({"sync.toml", std::nullopt, "sync.toml:3: unknown key \"speed\""});
  service_->Reload({"", std::nullopt, ""});
  EXPECT_TRUE(
      Logged("reload refused, the displays run on as they were: sync.toml:3: unknown key "
             "\"speed\""));
  EXPECT_TRUE(Logged("reload: started without a config file, nothing to reload"));
  EXPECT_EQ(service_->Snapshot().size(), 2U);
  for (const std::string name : {"a", "b"}) {
    EXPECT_EQ(Display(name).opens, 1) << name;
    EXPECT_EQ(Display(name).open_lines, 1) << name;
    EXPECT_EQ(Display(name).Received().size(), kPacket) << name;
  }
}

}  // namespace
}  // namespace varnel::sync
