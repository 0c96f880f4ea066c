#include "cli/report_listener.h"

#include <algorithm>
#include <vector>

namespace varnel::cli {

namespace {
constexpr int kReadSize = 256;
}  // namespace

Heard ReportListener::Next(std::chrono::steady_clock::time_point deadline, GatheredReport* report) {
  std::vector<GatheredReport> gathered;
  while (waiting_.empty()) {
    const auto left = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
    char buffer[kReadSize];
    const ReadResult result = line_.Read(buffer, kReadSize, left);
    // Timed as close to the read as can be: the "*" of a report arrived just now.
    const PcInstant arrived = PcClockNow();
    switch (result.status) {
      case ReadStatus::kData:
        gathered.clear();
        gatherer_.Feed(buffer, result.bytes, arrived, gathered);
        waiting_.insert(waiting_.end(), gathered.begin(), gathered.end());
        break;
      case ReadStatus::kTimedOut:
        if (left.count() > 0) {
          continue;  // a read may end a little early: wait out the rest
        }
        return Heard::kTimedOut;
      case ReadStatus::kInterrupted:
        return Heard::kInterrupted;
      case ReadStatus::kGone:
        return Heard::kGone;
    }
  }
  *report = std::move(waiting_.front());
  waiting_.pop_front();
  return Heard::kReport;
}

}  // namespace varnel::cli
