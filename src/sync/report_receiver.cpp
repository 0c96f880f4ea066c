#include "sync/report_receiver.h"

namespace varnel::sync {

namespace {
constexpr char kStartMark = '*';
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kFirstPrintable = 32;
}  // namespace

bool ReportReceiver::Feed(const char* bytes, std::size_t count, SteadyTime read,
                          long long read_wall_ns, std::size_t* consumed, ReceivedPacket* packet) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == kStartMark) {
      text_.assign(1, kStartMark);
      star_read_ = read;
      star_wall_ns_ = read_wall_ns;
    } else if (byte >= kFirstPrintable) {
      if (text_.size() >= kReceiveLimit) {
        text_.clear();
      } else {
        text_.push_back(static_cast<char>(byte));
      }
    } else if (byte == kCarriageReturn && !text_.empty()) {
      packet->text.swap(text_);
      text_.clear();
      packet->star_read = star_read_;
      packet->star_wall_ns = star_wall_ns_;
      *consumed = i + 1;
      return true;
    }
  }
  *consumed = count;
  return false;
}

}  // namespace varnel::sync
