// Local time follows the zone's daylight-saving rules at the instant converted, not today's.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "clock/pc_wall_clock.h"

namespace varnel {
namespace {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) {  // NOLINT(concurrency-mt-unsafe): single-threaded test
      old_ = old;
    }
    setenv("TZ", zone, 1);  // NOLINT(concurrency-mt-unsafe)
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
      unsetenv("TZ");  // NOLINT(concurrency-mt-unsafe)
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(LocalZone, FollowsDaylightSavingAtTheInstant) {
  // Central Europe, spelt out so that no zone database is needed.
  const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    std::int64_t unix_s;
    const char* local;
  };
  for (const Case& c : {
           Case{1'711'846'799, "31/03/2024,01:59:59"},  // just before the spring change
           Case{1'711'846'800, "31/03/2024,03:00:00"},  // the hour from 02:00 never happens
           Case{1'729'990'799, "27/10/2024,02:59:59"},  // summer time, first 02:59:59
           Case{1'729'990'800, "27/10/2024,02:00:00"},  // back to winter time
           Case{946'684'799, "01/01/2000,00:59:59"},    // winter time
       }) {
    SCOPED_TRACE(c.local);
    const CivilNanos local =
        PcCivilAt(PcInstant(std::chrono::seconds(c.unix_s)) + std::chrono::nanoseconds(250'000'000),
                  PcClockZone::kLocal);
    EXPECT_EQ(ClockText(local), c.local);
    EXPECT_EQ(local - FloorDiv(local, kNanosPerSecond) * kNanosPerSecond, 250'000'000);
  }
}

}  // namespace
}  // namespace varnel
