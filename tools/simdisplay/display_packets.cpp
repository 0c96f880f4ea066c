#include "display_packets.h"

#include "clock/clock_packet.h"

namespace varnel::simdisplay {

std::string ReportPacket(CivilNanos time) {
  // The display answers with the same layout under code "2:00"; it ends its line with CR LF.
  std::string packet = BuildClockPacket(ClockText(time));
  packet[1] = '2';
  return packet;
}

std::optional<CivilNanos> RequestedTime(std::string_view packet_text) {
  const std::optional<std::string> target = DecodeClockPacket(packet_text);
  if (!target || packet_text.substr(0, 6) != "*1:00=") {
    return std::nullopt;
  }
  return ParseTargetClockText(*target);
}

}  // namespace varnel::simdisplay
