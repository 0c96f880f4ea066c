// The system clock source on Linux: CLOCK_REALTIME (nanoseconds, unlike time()'s coarse ticks),
// local time from the C library, separators from the process's LC_TIME locale.
#include <langinfo.h>
#include <time.h>

#include <cerrno>

#include "clock/clock_source.h"
#include "clock/local_civil_time.h"
#include "clock/separator_parsing.h"
#include "clock/system_clock_tuning.h"

namespace varnel {

// Linux sleeps overshoot by tens of microseconds (timer slack 50 us by default).
const std::chrono::nanoseconds kSpinMargin = std::chrono::milliseconds(2);
const std::chrono::nanoseconds kSleepSlice = std::chrono::milliseconds(10);

namespace {

class PosixClockSource final : public ClockSource {
 public:
  LocalDateTime Now() override { return LocalDateTimeNow(); }

  ClockSeparators ReadSeparators() override {
    ClockSeparators defaults;
    // nl_langinfo is read on the UI thread only (start-up and the settings announcement).
    ClockSeparators s;
    s.date =
        SeparatorFromFormat(nl_langinfo(D_FMT), defaults.date);  // NOLINT(concurrency-mt-unsafe)
    s.time =
        SeparatorFromFormat(nl_langinfo(T_FMT), defaults.time);  // NOLINT(concurrency-mt-unsafe)
    return s;
  }

  void SleepFor(std::chrono::nanoseconds duration) override {
    timespec delay{};
    delay.tv_sec = static_cast<time_t>(duration.count() / 1'000'000'000);
    delay.tv_nsec = static_cast<long>(duration.count() % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &delay, &delay) == EINTR) {
    }
  }
};

}  // namespace

ClockSource& SystemClockSource() {
  static PosixClockSource source;
  return source;
}

}  // namespace varnel
