// Gathers a display's reports from the bytes it sends, by the window's receiver rule: a "*"
// starts a packet, bytes of 32 and above are added, a carriage return ends it; the gathered text
// is bounded, so a display that streams without a "*" holds no more than kReceiveLimit bytes.
// Each packet is handed over once: a second carriage return, or one without a "*" before it,
// hands over nothing (the report it would repeat carries a stale arrival time). One receiver per
// display: the window's PacketBuffer belongs to its single port.
#pragma once

#include <cstddef>
#include <string>

#include "sync/sync_plan.h"

namespace varnel::sync {

inline constexpr std::size_t kReceiveLimit = 256;

struct ReceivedPacket {
  std::string text;            // from the "*" to the carriage return (not included)
  SteadyTime star_read;        // when the bytes holding its "*" were read
  long long star_wall_ns = 0;  // the PC's real-time clock then (ns since 1970, UTC)
};

class ReportReceiver {
 public:
  // Feeds bytes read at `read` (steady) and `read_wall_ns` (real time); returns true and fills
  // `packet` when a carriage return ended a packet. Call again with the rest of the bytes
  // (`consumed` tells how many were used) until it returns false.
  bool Feed(const char* bytes, std::size_t count, SteadyTime read, long long read_wall_ns,
            std::size_t* consumed, ReceivedPacket* packet);

 private:
  std::string text_;
  SteadyTime star_read_{};
  long long star_wall_ns_ = 0;
};

}  // namespace varnel::sync
