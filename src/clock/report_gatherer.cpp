#include "clock/report_gatherer.h"

#include <optional>

#include "clock/clock_packet.h"

namespace varnel {

namespace {
constexpr char kStartMark = '*';
constexpr char kCarriageReturn = 13;
constexpr unsigned char kFirstPrintable = 32;
}  // namespace

ReportByte ClassifyReportByte(char byte) {
  if (byte == kStartMark) {
    return ReportByte::kStart;
  }
  if (static_cast<unsigned char>(byte) >= kFirstPrintable) {
    return ReportByte::kPrintable;
  }
  return byte == kCarriageReturn ? ReportByte::kCarriageReturn : ReportByte::kIgnored;
}

void ReportGatherer::Feed(const char* bytes, int count, PcInstant at,
                          std::vector<GatheredReport>& reports) {
  for (int i = 0; i < count; ++i) {
    const char byte = bytes[i];
    switch (ClassifyReportByte(byte)) {
      case ReportByte::kStart:
        if (gathering_) {
          ++refused_;
        }
        gathering_ = true;
        text_.assign(1, kStartMark);
        star_at_ = at;
        break;
      case ReportByte::kPrintable:
        if (!gathering_) {
          ++noise_bytes_;
        } else if (text_.size() < kMaxText) {
          text_.push_back(byte);
        }
        break;
      case ReportByte::kCarriageReturn:
        if (gathering_) {
          gathering_ = false;
          std::optional<std::string> target = DecodeClockPacket(text_);
          if (target) {
            reports.push_back(GatheredReport{std::move(*target), star_at_});
          } else {
            ++refused_;
          }
        }
        break;
      case ReportByte::kIgnored:
        break;
    }
  }
}

}  // namespace varnel
