#include <cstdio>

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

}  // namespace varnel::sync
