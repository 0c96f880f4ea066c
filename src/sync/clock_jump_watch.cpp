#include "sync/clock_jump_watch.h"

#include <cstdio>

#include "clock/civil_time.h"
#include "clock/local_civil_time.h"

namespace varnel::sync {

std::string UtcOffsetText(long seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  const long magnitude = seconds < 0 ? -seconds : seconds;
  char text[48];
  (void)std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600,
                      magnitude / 60 % 60);
  return text;
}

namespace {

// Only the service's scheduler thread polls, so only it rereads the zone.
long UtcOffsetNowPlus(std::int64_t ahead) {
  RereadZoneSetting();
  return UtcOffsetAt(FloorDiv(RealTimeNanosNow(), kNanosPerSecond) + ahead);
}

}  // namespace

UtcOffsetWatch::UtcOffsetWatch() : offset_(UtcOffsetNowPlus(0)) {}

void UtcOffsetWatch::Poll(std::vector<ClockJump>& jumps) {
  const long offset = UtcOffsetNowPlus(1);
  if (offset != offset_) {
    jumps.push_back({DueReason::kUtcOffset,
                     "UTC offset " + UtcOffsetText(offset_) + " -> " + UtcOffsetText(offset)});
    offset_ = offset;
  }
}

}  // namespace varnel::sync
