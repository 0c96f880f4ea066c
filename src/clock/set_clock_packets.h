// The set-clock packets of one second, for displays in any zones: each zone's date and time is
// converted once however many displays keep it, before the first packet goes.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "clock/pc_wall_clock.h"

namespace varnel {

struct SetClockPacket {
  std::string bytes;       // the 22 bytes to send
  std::string clock_text;  // "dd/mm/yyyy,hh:nn:ss", the zone's time it carries
};

class SetClockPackets {
 public:
  explicit SetClockPackets(PcInstant at) : at_(at) {}

  // The packet for a display in `zone`; the reference stays valid as long as this object.
  const SetClockPacket& For(const PcClockZone& zone);

 private:
  PcInstant at_;
  std::deque<std::pair<PcClockZone, SetClockPacket>> made_;
};

}  // namespace varnel
