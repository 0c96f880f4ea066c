// The report listener on a pseudo-terminal whose master plays a display, a well-behaved one or a
// hostile one, and on a line that floods.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "line/report_listener.h"
#include "line/serial_line.h"
#include "support/pty_peer.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using testing::PtyPeer;

class ReportListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = OpenSerialLine(display_.Path());
    display_.ReleaseSlave();
    listener_ = std::make_unique<ReportListener>(*line_, PcClockZone::kUtc);
  }

  Heard Listen(milliseconds for_how_long, HeardReport* heard) {
    return listener_->Next(std::chrono::steady_clock::now() + for_how_long, heard);
  }

  PtyPeer display_;
  std::unique_ptr<ClockLine> line_;
  std::unique_ptr<ReportListener> listener_;
};

TEST_F(ReportListenerTest, MeasuresAReportAndCountsWhatItRefuses) {
  display_.Send("noise*1:00=1503XX\r*1:00=151226,163000#\r");
  HeardReport heard;
  ASSERT_EQ(Listen(milliseconds(5000), &heard), Heard::kReport);
  EXPECT_EQ(heard.gathered.target_clock_text, "15/12/2026,16:30:00");
  EXPECT_EQ(heard.offset.display, heard.offset.offset_ns + heard.offset.pc_at_star);
  EXPECT_EQ(listener_->Refused(), 1);
  EXPECT_EQ(listener_->NoiseBytes(), 5);
}

// Well-formed packets of no real date and time are refused like any other bad packet, and do not
// count as the display being heard.
TEST_F(ReportListenerTest, ReportsOfImpossibleDatesAreRefusedAndNotHeard) {
  const char* const impossible[] = {
      "*1:00=011326,120000#\r",  // month 13
      "*1:00=300226,120000#\r",  // 30 February
      "*1:00=151226,250000#\r",  // hour 25
  };
  for (const char* packet : impossible) {
    display_.Send(packet);
  }
  HeardReport heard;
  EXPECT_EQ(Listen(milliseconds(300), &heard), Heard::kTimedOut);
  EXPECT_EQ(listener_->Refused(), 3);

  display_.Send("*1:00=151226,163000#\r");
  ASSERT_EQ(Listen(milliseconds(5000), &heard), Heard::kReport);
  EXPECT_EQ(heard.gathered.target_clock_text, "15/12/2026,16:30:00");
}

// A line that always has bytes to read and never a report: a flooding peer, deterministic as no
// pseudo-terminal is (its reader sometimes catches up with the writer and finds it empty).
class FloodingLine final : public ClockLine {
 public:
  int Write(const void* /*data*/, int count, milliseconds /*timeout*/) override { return count; }
  ReadResult Read(void* buffer, int capacity, milliseconds /*timeout*/) override {
    if (!flooding) {
      return {ReadStatus::kTimedOut, 0};
    }
    std::memset(buffer, 'x', static_cast<std::size_t>(capacity));
    return {ReadStatus::kData, capacity};
  }
  void Interrupt() override {}

  std::atomic<bool> flooding{true};
};

// Garbage that never stops must not keep the wait beyond its deadline.
TEST(ReportListenerFlood, TheDeadlineHoldsWhileGarbageKeepsComing) {
  FloodingLine line;
  ReportListener listener(line, PcClockZone::kLocal);
  auto listening = std::async(std::launch::async, [&listener] {
    HeardReport heard;
    return listener.Next(std::chrono::steady_clock::now() + milliseconds(200), &heard);
  });
  // Far beyond the deadline: only a listener that ignores it is still waiting then.
  const bool ended_in_flood =
      listening.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  line.flooding = false;
  EXPECT_TRUE(ended_in_flood) << "the wait ended only once the garbage stopped";
  EXPECT_EQ(listening.get(), Heard::kTimedOut);
  EXPECT_GT(listener.NoiseBytes(), 0);
}

TEST_F(ReportListenerTest, AnInterruptEndsTheWait) {
  line_->Interrupt();
  HeardReport heard;
  EXPECT_EQ(Listen(milliseconds(60'000), &heard), Heard::kInterrupted);
}

}  // namespace
}  // namespace varnel
