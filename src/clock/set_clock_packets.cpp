#include "clock/set_clock_packets.h"

#include "clock/clock_packet.h"

namespace varnel {

const SetClockPacket& SetClockPackets::For(const PcClockZone& zone) {
  for (const auto& [made_zone, packet] : made_) {
    if (made_zone == zone) {
      return packet;
    }
  }
  SetClockPacket packet;
  packet.clock_text = ClockText(PcCivilAt(at_, zone));
  packet.bytes = BuildClockPacket(packet.clock_text);
  made_.emplace_back(zone, std::move(packet));
  return made_.back().second;
}

}  // namespace varnel
