// The system's conversion of an instant to the local date and time (one backend per system).
#pragma once

#include <cstdint>

#include "clock/civil_time.h"
#include "clock/clock_source.h"

namespace varnel {

// The local date and time at `unix_seconds` seconds after 01/01/1970 00:00:00 UTC.
CivilFields LocalFieldsAt(std::int64_t unix_seconds);

// Local time minus UTC at `unix_seconds`, in seconds, by the zone's rule in force then.
long UtcOffsetAt(std::int64_t unix_seconds);

// Takes up a change of the system's zone setting made since the program started, for a program
// that runs for months (Windows reads it afresh on every conversion anyway).
void RereadZoneSetting();

// The system's real-time clock now, in nanoseconds since 01/01/1970 00:00:00 UTC.
std::int64_t RealTimeNanosNow();

// The local date and time now, with the fraction of the current second: both read from one
// RealTimeNanosNow(), so the fields and the fraction belong to the same instant.
LocalDateTime LocalDateTimeNow();

}  // namespace varnel
