// The display's calendar and the PC's wall clock on it.
#include "clock/civil_time.h"

#include <gtest/gtest.h>

#include <chrono>

#include "clock/pc_wall_clock.h"

namespace varnel {
namespace {

CivilNanos At(const char* target_clock_text) {
  const std::optional<CivilNanos> time = ParseTargetClockText(target_clock_text);
  EXPECT_TRUE(time.has_value()) << target_clock_text;
  return time.value_or(0);
}

PcInstant Instant(std::int64_t unix_ns) { return PcInstant(std::chrono::nanoseconds(unix_ns)); }

TEST(CivilTime, RunsAcrossMonthYearAndCenturyEnds) {
  struct Case {
    const char* start;
    std::int64_t seconds;
    const char* fields;
  };
  for (const Case& c : {
           Case{"28/02/2024,23:59:59", 1, "290224,000000"},   // leap year
           Case{"28/02/2023,23:59:59", 1, "010323,000000"},   // common year
           Case{"29/02/2000,12:00:00", 0, "290200,120000"},   // 2000 is a leap year
           Case{"31/12/2099,23:59:59", 1, "010100,000000"},   // the display's century wraps
           Case{"01/01/2000,00:00:00", -1, "311299,235959"},  // back into 1999
           Case{"05/03/2024,14:07:09", 90061, "060324,150810"},
       }) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(PacketFieldsText(At(c.start) + c.seconds * kNanosPerSecond + 999'999'999), c.fields);
  }
}

TEST(CivilTime, RefusesTextsThatNameNoRealTime) {
  for (const char* text : {"29/02/2023,12:00:00", "31/04/2024,12:00:00", "05/13/2024,12:00:00",
                           "05/03/2024,24:00:00", "05/03/2024,12:60:00", "00/03/2024,12:00:00",
                           "AB/03/2024,12:00:00", "05/03/2024,12:00:0", ""}) {
    EXPECT_FALSE(ParseTargetClockText(text).has_value()) << text;
  }
}

TEST(PcWallClock, UtcIsTheSystemClockOnTheCalendar) {
  struct Case {
    std::int64_t unix_ns;
    const char* text;
    std::int64_t fraction_ns;
  };
  for (const Case& c : {
           Case{946'684'800'000'000'000, "01/01/2000,00:00:00", 0},
           Case{1'709'647'629'800'000'000, "05/03/2024,14:07:09", 800'000'000},
           Case{1'735'689'599'999'999'999, "31/12/2024,23:59:59", 999'999'999},
           Case{1'735'689'600'000'000'000, "01/01/2025,00:00:00", 0},
           // In March and October alike: UTC knows no daylight saving.
           Case{1'711'846'800'000'000'000, "31/03/2024,01:00:00", 0},
           Case{1'729'990'800'000'000'000, "27/10/2024,01:00:00", 0},
       }) {
    SCOPED_TRACE(c.text);
    const CivilNanos civil = PcCivilAt(Instant(c.unix_ns), PcClockZone::kUtc);
    EXPECT_EQ(ClockText(civil), c.text);
    EXPECT_EQ(civil - At(c.text), c.fraction_ns);
  }
}

TEST(PcWallClock, LocalTimeIsAZoneAwayFromUtcAndKeepsTheFraction) {
  const PcInstant now = PcClockNow();
  const CivilNanos utc = PcCivilAt(now, PcClockZone::kUtc);
  const CivilNanos local = PcCivilAt(now, PcClockZone::kLocal);
  const std::int64_t zone_ns = local - utc;
  // Every zone in use is a whole number of quarter hours from UTC, at most 14 hours.
  EXPECT_EQ(zone_ns % (15 * 60 * kNanosPerSecond), 0) << zone_ns;
  EXPECT_LE(zone_ns < 0 ? -zone_ns : zone_ns, 14 * 3600 * kNanosPerSecond);
}

TEST(PcWallClock, NowIsFinerThanTheSystemTick) {
  // A clock that moves in 15.6 ms steps would read the same value over and over in a
  // loop this short.
  int distinct = 0;
  PcInstant last = PcClockNow();
  for (int i = 0; i < 1000 && distinct < 3; ++i) {
    const PcInstant next = PcClockNow();
    distinct += next != last ? 1 : 0;
    last = next;
  }
  EXPECT_GE(distinct, 3);
}

}  // namespace
}  // namespace varnel
