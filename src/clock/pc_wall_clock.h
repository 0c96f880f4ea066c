// The PC's wall clock on the display's calendar: an instant of the system clock as the local
// date and time (what the window sends) or as UTC (for displays kept in UTC).
#pragma once

#include <chrono>

#include "clock/civil_time.h"

namespace varnel {

enum class PcClockZone { kLocal, kUtc };

// The zone of a display kept in UTC (`utc`) or, as the window keeps them, in local time.
constexpr PcClockZone ZoneFor(bool utc) { return utc ? PcClockZone::kUtc : PcClockZone::kLocal; }

// An instant of the system's real-time clock, in nanoseconds since 01/01/1970 00:00:00 UTC.
using PcInstant = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The real-time clock now, read as precisely as the system allows (the standard clock of some
// Windows runtimes moves in 15.6 ms steps).
PcInstant PcClockNow();

// The wall clock at `at`: in UTC plain arithmetic; in local time the system's own conversion,
// with the daylight-saving rule in force at that instant. The fraction of the second is kept.
CivilNanos PcCivilAt(PcInstant at, PcClockZone zone);

}  // namespace varnel
