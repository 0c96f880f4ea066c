// Linux: the C library's zone rules (TZ, /etc/localtime) and CLOCK_REALTIME, which resolves
// nanoseconds where time() only ticks.
#include <time.h>

#include "clock/local_civil_time.h"

namespace varnel {

CivilFields LocalFieldsAt(std::int64_t unix_seconds) {
  const auto seconds = static_cast<time_t>(unix_seconds);
  tm local{};
  localtime_r(&seconds, &local);
  CivilFields f;
  f.year = local.tm_year + 1900;
  f.month = local.tm_mon + 1;
  f.day = local.tm_mday;
  f.hour = local.tm_hour;
  f.minute = local.tm_min;
  f.second = local.tm_sec;
  return f;
}

void RereadZoneSetting() {
  tzset();  // NOLINT(concurrency-mt-unsafe): called by one thread, before its conversions
}

std::int64_t RealTimeNanosNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

}  // namespace varnel
