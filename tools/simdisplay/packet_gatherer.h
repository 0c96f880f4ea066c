// Gathers the bytes the display receives into packet texts: a "*" starts a packet (and throws
// away an unfinished one), a carriage return ends it, any other byte below 32 (line feed, NUL)
// is ignored. Bytes outside a packet are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::simdisplay {

// When a byte arrived, on both clocks.
struct Instant {
  std::int64_t realtime_ns = 0;
  std::int64_t steady_ns = 0;
};

struct GatheredPacket {
  std::string text;  // from the "*" up to, not including, the carriage return
  Instant first_byte;
  Instant carriage_return;
};

class PacketGatherer {
 public:
  // Longer texts cannot be packets; dropping them keeps a stream without carriage returns from
  // growing the buffer for ever.
  static constexpr std::size_t kMaxText = 64;

  std::optional<GatheredPacket> Feed(char byte, Instant at);

 private:
  bool gathering_ = false;
  std::string text_;
  Instant first_byte_;
};

}  // namespace varnel::simdisplay
