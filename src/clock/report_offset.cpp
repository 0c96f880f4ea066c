#include "clock/report_offset.h"

namespace varnel {

std::optional<ReportOffset> OffsetOfReport(std::string_view target_clock_text,
                                           CivilNanos pc_at_star) {
  const std::optional<CivilNanos> display = ParseTargetClockText(target_clock_text);
  if (!display) {
    return std::nullopt;
  }
  return ReportOffset{*display, pc_at_star, *display - pc_at_star};
}

}  // namespace varnel
