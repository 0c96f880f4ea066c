// How far a display's clock is from the PC's. A display reports at its own change of second, so
// the whole seconds come from the report's text and the fraction from when its "*" arrived:
// offset = display time - PC wall clock at the arrival of the "*". Positive: the display is
// ahead. Whatever delays the "*" on its way (one character time on the line, the latency of a
// USB adapter) makes the display look that much further behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/civil_time.h"

namespace varnel {

struct ReportOffset {
  CivilNanos display = 0;      // the report's time, a whole second
  CivilNanos pc_at_star = 0;   // the PC's wall clock when the "*" arrived
  std::int64_t offset_ns = 0;  // display - pc_at_star
};

// "-250.0 ms" (`decimals` 1) or "+3.042 ms" (3): an offset as the programs print it.
std::string OffsetText(std::int64_t offset_ns, int decimals);

// `target_clock_text` is an accepted report in display form ("DD/MM/20YY,hh:mm:ss"), read in
// the century nearest the PC's; nothing when it names no real date and time.
std::optional<ReportOffset> OffsetOfReport(std::string_view target_clock_text,
                                           CivilNanos pc_at_star);

}  // namespace varnel
