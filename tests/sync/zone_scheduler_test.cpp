// The service with displays in three zones and one in the PC's, on fake lines: each is set to
// its own zone's time, and a change of offset re-sets the displays of that zone alone. The
// zones' watch reads a fake PC clock held just before a change of Berlin's offset; the packets
// carry the real clock's time, read as the service reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock_packet.h"
#include "clock/set_clock_packets.h"
#include "fake_sync_parts.h"
#include "sync/engine/scheduler.h"
#include "sync/faces/sync_log_observer.h"

namespace varnel::sync {
namespace {

using namespace std::chrono_literals;
using testing::FakeClockWatch;
using testing::FakeDisplay;
using testing::FakeLine;

constexpr std::size_t kPacket = kSetClockPacketBytes;
constexpr std::int64_t kBerlinSpring = 1711846800;  // 31/03/2024 01:00:00 UTC: +01:00 -> +02:00

class ZoneServiceTest : public ::testing::Test {
 protected:
  struct Shown {
    const char* name;
    PcClockZone zone;
  };

  void SetUp() override {
    shown_ = {{"berlin", PcClockZone::Named("Europe/Berlin")},
              {"sydney", PcClockZone::Named("Australia/Sydney")},
              {"kathmandu", PcClockZone::Named("Asia/Kathmandu")},
              {"pc", PcClockZone::kLocal}};
    SyncConfig config;
    for (const Shown& s : shown_) {
      displays_[s.name] = std::make_unique<FakeDisplay>();
      DisplayConfig d;
      d.name = s.name;
      d.port = std::string("fake:") + s.name;
      d.zone = s.zone;
      config.displays.push_back(d);
    }
    SyncParts parts;
    parts.open_line = [this](const DisplayConfig& d, OpenCancel&) -> std::unique_ptr<ClockLine> {
      return std::make_unique<FakeLine>(*displays_.at(d.name));
    };
    parts.open_clock_watch = [this](std::function<void()> wake) {
      const std::lock_guard<std::mutex> lock(clock_.mutex);
      clock_.wake = std::move(wake);
      return std::make_unique<FakeClockWatch>(clock_);
    };
    parts.pc_clock_synced = [] { return std::optional<bool>(true); };
    parts.driver_timing.serial_pause = 20ms;
    parts.zone_clock = [this] {
      return PcInstant(std::chrono::nanoseconds(zone_clock_ns_.load()));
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
    thread_ = std::thread([this] { service_->Run(); });
  }

  void TearDown() override {
    service_->Stop();
    thread_.join();
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  bool Received(const std::string& name, std::size_t bytes) {
    return WaitFor([&] { return displays_.at(name)->Received().size() >= bytes; });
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

  // The display's packets, one by one, each with its zone's packet of the second it went in.
  void ExpectEachPacketInItsZone(const Shown& s) {
    SCOPED_TRACE(s.name);
    const std::vector<FakeDisplay::Write> writes = displays_.at(s.name)->Writes();
    std::string received;
    std::vector<PcInstant> starts;
    for (const FakeDisplay::Write& w : writes) {
      if (received.size() % kPacket == 0) {
        starts.push_back(w.wall);
      }
      received += w.bytes;
    }
    ASSERT_EQ(received.size(), starts.size() * kPacket);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::string packet = received.substr(i * kPacket, kPacket);
      // Made right after the change of second, before the first byte went.
      SetClockPackets at_start(starts[i]);
      SetClockPackets a_second_before(starts[i] - 1s);
      EXPECT_TRUE(packet == at_start.For(s.zone).bytes ||
                  packet == a_second_before.For(s.zone).bytes)
          << packet << " is not " << at_start.For(s.zone).bytes;
    }
  }

  std::vector<Shown> shown_;
  std::map<std::string, std::unique_ptr<FakeDisplay>> displays_;
  FakeClockWatch::Shared clock_;
  std::atomic<std::int64_t> zone_clock_ns_{(kBerlinSpring - 5) * kNanosPerSecond};
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
  std::unique_ptr<SyncLog> log_;
  std::unique_ptr<LogObserver> log_observer_;
  std::unique_ptr<Scheduler> service_;
  std::thread thread_;
};

TEST_F(ZoneServiceTest, EachZonesChangeOfOffsetSetsItsDisplaysAlone) {
  for (const Shown& s : shown_) {
    ASSERT_TRUE(Received(s.name, kPacket)) << s.name;
  }
  // Berlin's clocks go forward at the coming change of second.
  zone_clock_ns_ = (kBerlinSpring - 1) * kNanosPerSecond + 500'000'000;
  ASSERT_TRUE(Received("berlin", 2 * kPacket));
  EXPECT_TRUE(Logged("Europe/Berlin: UTC offset +01:00 -> +02:00"));
  EXPECT_TRUE(Logged("berlin: set (UTC offset changed) to "));
  EXPECT_TRUE(Logged(" Europe/Berlin"));

  // The PC's own zone changes: only the display in the PC's zone is set.
  {
    std::function<void()> wake;
    {
      const std::lock_guard<std::mutex> lock(clock_.mutex);
      clock_.pending.push_back({DueReason::kUtcOffset, "UTC offset +00:00 -> +01:00"});
      wake = clock_.wake;
    }
    wake();
  }
  ASSERT_TRUE(Received("pc", 2 * kPacket));
  // A step of the PC clock is every display's.
  {
    std::function<void()> wake;
    {
      const std::lock_guard<std::mutex> lock(clock_.mutex);
      clock_.pending.push_back({DueReason::kClockStep, "PC clock stepped"});
      wake = clock_.wake;
    }
    wake();
  }
  ASSERT_TRUE(Received("berlin", 3 * kPacket));
  ASSERT_TRUE(Received("sydney", 2 * kPacket));
  ASSERT_TRUE(Received("kathmandu", 2 * kPacket));
  ASSERT_TRUE(Received("pc", 3 * kPacket));
  std::this_thread::sleep_for(1500ms);  // nothing else was due
  EXPECT_EQ(displays_.at("berlin")->Received().size(), 3 * kPacket);
  EXPECT_EQ(displays_.at("sydney")->Received().size(), 2 * kPacket);
  EXPECT_EQ(displays_.at("kathmandu")->Received().size(), 2 * kPacket);
  EXPECT_EQ(displays_.at("pc")->Received().size(), 3 * kPacket);
  for (const Shown& s : shown_) {
    ExpectEachPacketInItsZone(s);
  }
}

}  // namespace
}  // namespace varnel::sync
