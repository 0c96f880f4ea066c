// The 20-character clock packets spoken with the Varnel display.
//   set clock (sent):      "*1:00=DDMMYY,hhmmss#" + CR + LF
//   clock report (recv'd): "*1:00=..." or "*2:00=..." followed by CR
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

inline constexpr std::size_t kClockPacketLength = 20;
inline constexpr std::size_t kSetClockPacketBytes = 22;  // packet, CR, LF

// The 22 bytes to send for a local clock text ("dd/mm/yyyy,hh:nn:ss", any single-character
// separators). Characters are copied as they stand. Throws std::invalid_argument when the text is
// shorter than 19 characters.
std::string BuildClockPacket(std::string_view local_clock_text);

// The target clock text "DD/MM/20YY,hh:mm:ss" of a received packet (without its CR), or nothing
// when the length or a fixed character is wrong. The digit fields are copied unchecked.
std::optional<std::string> DecodeClockPacket(std::string_view packet);

// A decoded report's text with its year in the century nearest `near_year` (the PC's year): a
// display sends two digits of the year, so beside a PC in 2100 "00" is 2100 and "99" is 2099.
// Text whose year is not two digits is returned as it stands.
std::string InCenturyNear(std::string_view target_clock_text, int near_year);

}  // namespace varnel
