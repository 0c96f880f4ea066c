/*
 * Feed is a two-state machine over single bytes. Outside a packet it waits for "*"; inside one it
 * collects text until a carriage return returns it with both end times.
 */
#include "packet_gatherer.h"

namespace varnel::simdisplay {

std::optional<GatheredPacket> PacketGatherer::Feed(char byte, Instant at) {
  const auto b = static_cast<unsigned char>(byte);
  if (b == '*') {
    gathering_ = true;
    text_.assign(1, '*');
    first_byte_ = at;
    return std::nullopt;
  }
  if (!gathering_) {
    return std::nullopt;
  }
  if (b == '\r') {
    gathering_ = false;
    return GatheredPacket{std::move(text_), first_byte_, at};
  }
  if (b < 32) {
    return std::nullopt;
  }
  text_.push_back(byte);
  // The "*" counts, so text holds at most 64 bytes.
  if (text_.size() > kMaxText) {
    gathering_ = false;
    text_.clear();
  }
  return std::nullopt;
}

}  // namespace varnel::simdisplay
