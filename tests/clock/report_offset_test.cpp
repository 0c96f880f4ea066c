#include "clock/report_offset.h"

#include <gtest/gtest.h>

#include <cmath>

#include "clock/drift_fit.h"

namespace varnel {
namespace {

CivilNanos At(const char* target_clock_text, std::int64_t fraction_ns = 0) {
  return ParseTargetClockText(target_clock_text).value_or(0) + fraction_ns;
}

TEST(ReportOffset, WholeSecondsFromTheTextFractionFromTheArrival) {
  struct Case {
    const char* report;
    const char* pc;
    std::int64_t pc_fraction_ns;
    std::int64_t offset_ns;
  };
  for (const Case& c : {
           // The display's second changed a quarter second after the PC's: it is behind.
           Case{"05/03/2024,14:07:09", "05/03/2024,14:07:09", 250'000'000, -250'000'000},
           // It changed a quarter second before: ahead.
           Case{"05/03/2024,14:07:10", "05/03/2024,14:07:09", 750'000'000, 250'000'000},
           Case{"05/03/2024,14:07:09", "05/03/2024,14:07:09", 0, 0},
           Case{"05/03/2024,14:07:09", "05/03/2024,14:07:09", 999'999'999, -999'999'999},
           Case{"05/03/2024,14:07:09", "05/03/2024,14:07:08", 999'999'999, 1},
           Case{"05/03/2024,13:07:09", "05/03/2024,14:07:09", 1'000'000, -3'600'001'000'000},
           Case{"01/01/2025,00:00:00", "31/12/2024,23:59:59", 900'000'000, 100'000'000},
           Case{"31/12/2024,23:59:59", "01/01/2025,00:00:00", 100'000'000, -1'100'000'000},
           Case{"01/03/2024,00:00:00", "29/02/2024,23:00:00", 0, 3'600'000'000'000},
       }) {
    SCOPED_TRACE(std::string(c.report) + " at " + c.pc);
    const std::optional<ReportOffset> offset = OffsetOfReport(c.report, At(c.pc, c.pc_fraction_ns));
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(offset->offset_ns, c.offset_ns);
    EXPECT_EQ(offset->display, At(c.report));
    EXPECT_EQ(offset->pc_at_star, At(c.pc, c.pc_fraction_ns));
  }
}

TEST(ReportOffset, NoOffsetForAReportOfNoRealTime) {
  // DecodeClockPacket copies whatever stands in the digit fields.
  EXPECT_FALSE(OffsetOfReport("31/02/2024,14:07:09", 0).has_value());
  EXPECT_FALSE(OffsetOfReport("AB/03/2024,14:07:xy", 0).has_value());
}

constexpr std::int64_t kEpochNs = 1'709'647'629'000'000'000;  // PC times as the watch sees them

TEST(DriftFit, SlopeOfAStraightLineInPartsPerMillion) {
  for (const double ppm : {100.0, -50.0, 0.0, 0.5}) {
    SCOPED_TRACE(ppm);
    DriftFit fit;
    for (int second = 0; second <= 300; ++second) {
      const std::int64_t t = kEpochNs + std::int64_t{second} * kNanosPerSecond + 250'000'000;
      fit.Add(t, -250'000'000 + std::llround(ppm * 1e-6 * second * 1e9));
    }
    EXPECT_EQ(fit.Count(), 301);
    EXPECT_DOUBLE_EQ(fit.SpanSeconds(), 300.0);
    ASSERT_TRUE(fit.Ppm().has_value());
    EXPECT_NEAR(*fit.Ppm(), ppm, 1e-6);
  }
}

TEST(DriftFit, NoiseAveragesOut) {
  // Arrival jitter of +-200 us on every report, 20 ppm of real drift, five minutes.
  DriftFit fit;
  for (int second = 0; second <= 300; ++second) {
    const std::int64_t jitter = (second % 2 == 0 ? 1 : -1) * 200'000;
    fit.Add(kEpochNs + std::int64_t{second} * kNanosPerSecond,
            std::int64_t{second} * 20'000 + jitter);
  }
  EXPECT_NEAR(fit.Ppm().value_or(0), 20.0, 0.1);
}

TEST(DriftFit, LeavesOutAReportHeldUpOnItsWay) {
  // 100 ppm with +-0.5 ms of jitter; one report 190 ms late, as a stalled PC delivers it.
  DriftFit fit;
  int taken = 0;
  for (int second = 0; second <= 300; ++second) {
    std::int64_t offset = std::int64_t{second} * 100'000 + (second % 2 == 0 ? 500'000 : -500'000);
    if (second == 250) {
      offset -= 190'000'000;
    }
    taken += fit.Add(kEpochNs + std::int64_t{second} * kNanosPerSecond, offset) ? 1 : 0;
  }
  EXPECT_EQ(taken, 300);
  EXPECT_NEAR(fit.Ppm().value_or(0), 100.0, 0.5);
}

TEST(DriftFit, StartsAgainAfterTheDisplayWasSet) {
  DriftFit fit;
  for (int second = 0; second < 60; ++second) {
    fit.Add(kEpochNs + std::int64_t{second} * kNanosPerSecond, std::int64_t{second} * 50'000);
  }
  // Set an hour back, then running at -20 ppm.
  for (int second = 60; second < 120; ++second) {
    fit.Add(kEpochNs + std::int64_t{second} * kNanosPerSecond,
            -3'600'000'000'000 - std::int64_t{second - 60} * 20'000);
  }
  EXPECT_EQ(fit.Count(), 60 - DriftFit::kLeftOutInARowForAStep + 1);
  EXPECT_NEAR(fit.Ppm().value_or(0), -20.0, 1e-3);
}

TEST(DriftFit, NeedsTwoReportsAtDifferentTimes) {
  DriftFit fit;
  EXPECT_FALSE(fit.Ppm().has_value());
  fit.Add(kEpochNs, 5);
  EXPECT_FALSE(fit.Ppm().has_value());
  fit.Add(kEpochNs, 7);
  EXPECT_FALSE(fit.Ppm().has_value());
  fit.Add(kEpochNs + kNanosPerSecond, 7);
  EXPECT_TRUE(fit.Ppm().has_value());
  fit.Clear();
  EXPECT_EQ(fit.Count(), 0);
  EXPECT_FALSE(fit.Ppm().has_value());
}

}  // namespace
}  // namespace varnel
