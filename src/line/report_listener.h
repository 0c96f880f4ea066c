// Waits on a display's line for its next report and measures it against the PC clock, keeping
// count of what it refused. Shared by every program that reads a display without the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "clock/pc_wall_clock.h"
#include "clock/report_gatherer.h"
#include "clock/report_offset.h"
#include "line/clock_line.h"
#include "line/read_rate_cap.h"

namespace varnel {

enum class Heard { kReport, kTimedOut, kInterrupted, kGone };

// A report the display sent, and how far its clock was from the PC's when its "*" arrived.
struct HeardReport {
  GatheredReport gathered;
  ReportOffset offset;
};

class ReportListener {
 public:
  ReportListener(ClockLine& line, PcClockZone zone);

  // The next report of a real date and time, waiting until `deadline` at most, whatever the line
  // sends meanwhile; the line is read no faster than a display can send. Throws the line's
  // errors.
  Heard Next(std::chrono::steady_clock::time_point deadline, HeardReport* report);

  // Packets refused: not clock reports, cut short, or of no real date and time (13th month,
  // 30 February, hour 25).
  std::int64_t Refused() const { return gatherer_.Refused() + impossible_; }
  // Printable bytes outside any packet.
  std::int64_t NoiseBytes() const { return gatherer_.NoiseBytes(); }

 private:
  void Take(const char* bytes, int count, PcInstant arrived);

  ClockLine& line_;
  const PcClockZone zone_;
  ReportGatherer gatherer_;
  ReadRateCap rate_;
  std::chrono::steady_clock::time_point resume_at_{};  // the next read waits for this
  std::int64_t impossible_ = 0;
  std::deque<HeardReport> waiting_;
};

}  // namespace varnel
