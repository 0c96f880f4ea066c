#include <algorithm>
#include <cstdio>
#include <utility>

#include "sync/clock_jump_watch.h"

namespace varnel::sync {

std::string UtcOffsetText(long seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const long magnitude = seconds < 0 ? -seconds : seconds;
  char text[48];
  (void)std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600,
                      magnitude / 60 % 60);
  return text;
}

std::vector<ClockJump> WithToldStep(std::vector<ClockJump> jumps, bool told) {
  const bool seen = std::any_of(jumps.begin(), jumps.end(), [](const ClockJump& jump) {
    return jump.reason == DueReason::kClockStep;
  });
  if (told && !seen) {
    jumps.push_back({DueReason::kClockStep, "PC clock stepped (the system tells)"});
  }
  return jumps;
}

}  // namespace varnel::sync
