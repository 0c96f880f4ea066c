#include "clock/report_offset.h"

#include <cstdio>
#include <string>

#include "clock/clock_packet.h"

namespace varnel {

std::string OffsetText(std::int64_t offset_ns, int decimals) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "%+.*f ms", decimals,
                      static_cast<double>(offset_ns) / 1e6);
  return text;
}

std::optional<ReportOffset> OffsetOfReport(std::string_view target_clock_text,
                                           CivilNanos pc_at_star) {
  const int pc_year = FieldsOfSeconds(FloorDiv(pc_at_star, kNanosPerSecond)).year;
  const std::optional<CivilNanos> display =
      ParseTargetClockText(InCenturyNear(target_clock_text, pc_year));
  if (!display) {
    return std::nullopt;
  }
  return ReportOffset{*display, pc_at_star, *display - pc_at_star};
}

}  // namespace varnel
