#include "sync/engine/display_record.h"

#include <numeric>

namespace varnel::sync {

namespace {
// A report's arrival jitters by a millisecond or two (more behind a network server): over less
// than ten minutes a fit says more of that noise than of the display's drift.
constexpr int kDriftReports = 20;
constexpr double kDriftSpanSeconds = 600;
}  // namespace

const char* DisplayStateText(DisplayState state) {
  switch (state) {
    case DisplayState::kOpening:
      return "opening";
    case DisplayState::kAbsent:
      return "absent";
    case DisplayState::kConnected:
      return "connected";
    case DisplayState::kReporting:
      return "reporting";
    case DisplayState::kBeyond:
      return "beyond";
    case DisplayState::kErroring:
      return "erroring";
  }
  return "?";
}

std::optional<double> DisplayRecord::DriftPpm() const {
  return drift.PpmOver(kDriftReports, kDriftSpanSeconds);
}

namespace {
long long Sum(const std::map<std::string, long long>& counts) {
  return std::accumulate(counts.begin(), counts.end(), 0LL,
                         [](long long total, const auto& entry) { return total + entry.second; });
}
}  // namespace

long long DisplayRecord::Sets() const { return Sum(sets); }
long long DisplayRecord::Errors() const { return Sum(errors); }

DisplayRecord AsOf(DisplayRecord record, PcInstant now) {
  const bool judged =
      record.state == DisplayState::kReporting || record.state == DisplayState::kBeyond;
  if (judged && (!record.last_report || now - record.last_report->star_at > kReportSilence)) {
    record.state = DisplayState::kConnected;
  }
  return record;
}

}  // namespace varnel::sync
