// What the display makes of the clock packets: the report it sends and the set-clock packet it
// obeys. The packet layout itself is the clock library's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "clock/civil_time.h"

namespace varnel::simdisplay {

// "*2:00=DDMMYY,hhmmss#" + CR + LF for the display's time.
std::string ReportPacket(CivilNanos time);

// The time a set-clock packet text (without its carriage return) asks for, or nothing when the
// text is not a "*1:00=" packet or names no real date and time.
std::optional<CivilNanos> RequestedTime(std::string_view packet_text);

}  // namespace varnel::simdisplay
