// Waits on a display's line for its next report, keeping count of what it refused.
#pragma once

#include <chrono>
#include <deque>

#include "clock/report_gatherer.h"
#include "line/clock_line.h"

namespace varnel::cli {

enum class Heard { kReport, kTimedOut, kInterrupted, kGone };

class ReportListener {
 public:
  explicit ReportListener(ClockLine& line) : line_(line) {}

  // The next accepted report, waiting until `deadline` at most. Throws the line's errors.
  Heard Next(std::chrono::steady_clock::time_point deadline, GatheredReport* report);

  const ReportGatherer& Counts() const { return gatherer_; }

 private:
  ClockLine& line_;
  ReportGatherer gatherer_;
  std::deque<GatheredReport> waiting_;
};

}  // namespace varnel::cli
