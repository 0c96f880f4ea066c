#include "clock/report_gatherer.h"

#include <optional>

#include "clock/clock_packet.h"

namespace varnel {

void ReportGatherer::Feed(const char* bytes, int count, PcInstant at,
                          std::vector<GatheredReport>& reports) {
  for (int i = 0; i < count; ++i) {
    const char byte = bytes[i];
    if (byte == kStartMark) {
      if (gathering_) {
        ++refused_;
      }
      gathering_ = true;
      text_.assign(1, kStartMark);
      star_at_ = at;
    } else if (static_cast<unsigned char>(byte) >= kFirstPrintable) {
      if (!gathering_) {
        ++noise_bytes_;
      } else if (text_.size() < kMaxText) {
        text_.push_back(byte);
      }
    } else if (byte == kCarriageReturn && gathering_) {
      gathering_ = false;
      std::optional<std::string> target = DecodeClockPacket(text_);
      if (target) {
        reports.push_back(GatheredReport{std::move(*target), star_at_});
      } else {
        ++refused_;
      }
    }
  }
}

}  // namespace varnel
