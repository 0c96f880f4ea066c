// The PC's wall clock on the display's calendar: an instant of the system clock as the date and
// time of the display's zone (the PC's own zone, as the window sends it; UTC; a named zone).
#pragma once

#include <chrono>

#include "clock/civil_time.h"
#include "clock/pc_clock_zone.h"

namespace varnel {

// An instant of the system's real-time clock, in nanoseconds since 01/01/1970 00:00:00 UTC.
using PcInstant = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The real-time clock now, read as precisely as the system allows (the standard clock of some
// Windows runtimes moves in 15.6 ms steps).
PcInstant PcClockNow();

// The wall clock at `at` in `zone`: in UTC plain arithmetic; otherwise the zone's rules in force
// at that instant (the system's own conversion for the PC's zone). The fraction is kept.
CivilNanos PcCivilAt(PcInstant at, const PcClockZone& zone);

}  // namespace varnel
