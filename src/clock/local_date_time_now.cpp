#include "clock/local_civil_time.h"

namespace varnel {

LocalDateTime LocalDateTimeNow() {
  const std::int64_t now = RealTimeNanosNow();
  const std::int64_t seconds = FloorDiv(now, kNanosPerSecond);
  const CivilFields fields = LocalFieldsAt(seconds);
  LocalDateTime t;
  t.year = fields.year;
  t.month = fields.month;
  t.day = fields.day;
  t.hour = fields.hour;
  t.minute = fields.minute;
  t.second = fields.second;
  t.nanosecond = static_cast<std::int32_t>(now - seconds * kNanosPerSecond);
  return t;
}

}  // namespace varnel
