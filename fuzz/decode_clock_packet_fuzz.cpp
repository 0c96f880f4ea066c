// DecodeClockPacket on arbitrary bytes: it must never read out of bounds, and whatever it accepts
// must be a 20-character packet with the fixed characters in place, shown as 19 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clock/clock_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  const auto decoded = varnel::DecodeClockPacket(packet);
  if (!decoded) {
    return 0;
  }
  const bool well_formed = packet.size() == 20 && packet[0] == '*' &&
                           (packet.substr(1, 4) == "1:00" || packet.substr(1, 4) == "2:00") &&
                           packet[5] == '=' && packet[12] == ',' && packet[19] == '#';
  if (!well_formed || decoded->size() != 19 || decoded->substr(0, 2) != packet.substr(6, 2)) {
    std::abort();
  }
  return 0;
}
