#include "clock/pc_wall_clock.h"

#include "clock/local_civil_time.h"

namespace varnel {

PcInstant PcClockNow() { return PcInstant(std::chrono::nanoseconds(RealTimeNanosNow())); }

CivilNanos PcCivilAt(PcInstant at, const PcClockZone& zone) {
  const std::int64_t since_epoch = at.time_since_epoch().count();
  // UTC is the calendar of the system clock itself: no leap seconds, no zone.
  if (zone.IsUtc()) {
    return since_epoch;
  }
  const std::int64_t seconds = FloorDiv(since_epoch, kNanosPerSecond);
  return CivilSeconds(zone.FieldsAt(seconds)) * kNanosPerSecond +
         (since_epoch - seconds * kNanosPerSecond);
}

}  // namespace varnel
