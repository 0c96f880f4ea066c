#include "clock/local_civil_time.h"

namespace varnel {

LocalDateTime LocalDateTimeNow() {
  const std::int64_t now = RealTimeNanosNow();
  const std::int64_t seconds = FloorDiv(now, kNanosPerSecond);
  LocalDateTime t;
  static_cast<CivilFields&>(t) = LocalFieldsAt(seconds);
  t.nanosecond = static_cast<std::int32_t>(now - seconds * kNanosPerSecond);
  return t;
}

long UtcOffsetAt(std::int64_t unix_seconds) {
  return static_cast<long>(CivilSeconds(LocalFieldsAt(unix_seconds)) - unix_seconds);
}

}  // namespace varnel
