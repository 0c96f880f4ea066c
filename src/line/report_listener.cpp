#include "line/report_listener.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "clock/deadline_ms.h"

namespace varnel {

namespace {
constexpr int kReadSize = 256;
}  // namespace

ReportListener::ReportListener(ClockLine& line, PcClockZone zone) : line_(line), zone_(zone) {
  rate_.Restart(std::chrono::steady_clock::now());
}

Heard ReportListener::Next(std::chrono::steady_clock::time_point deadline, HeardReport* report) {
  while (waiting_.empty()) {
    // A pause this short (a fraction of a second) leaves an interrupt to the read after it.
    if (const auto now = std::chrono::steady_clock::now(); resume_at_ > now) {
      std::this_thread::sleep_for(std::min(resume_at_, deadline) - now);
    }
    const std::chrono::milliseconds left = TimeLeft(deadline);
    char buffer[kReadSize];
    const ReadResult result = line_.Read(buffer, kReadSize, left);
    // Timed as close to the read as can be: the "*" of a report arrived just now.
    const PcInstant arrived = PcClockNow();
    switch (result.status) {
      case ReadStatus::kData:
        Take(buffer, result.bytes, arrived);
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
    const auto now = std::chrono::steady_clock::now();
    resume_at_ = now + rate_.PauseAfter(result.bytes, now);
    // The deadline holds whatever arrives: a line that never stops sending bytes that make no
    // report must not keep the wait going.
    if (waiting_.empty() && now >= deadline) {
      return Heard::kTimedOut;
    }
  }
  *report = std::move(waiting_.front());
  waiting_.pop_front();
  return Heard::kReport;
}

void ReportListener::Take(const char* bytes, int count, PcInstant arrived) {
  std::vector<GatheredReport> gathered;
  gatherer_.Feed(bytes, count, arrived, gathered);
  for (GatheredReport& report : gathered) {
    const std::optional<ReportOffset> offset =
        OffsetOfReport(report.target_clock_text, PcCivilAt(report.star_at, zone_));
    if (!offset) {
      ++impossible_;
      continue;
    }
    waiting_.push_back(HeardReport{std::move(report), *offset});
  }
}

}  // namespace varnel
