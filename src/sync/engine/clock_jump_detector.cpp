#include "sync/engine/clock_jump_detector.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

std::vector<ClockJump> WithToldStep(std::vector<ClockJump> jumps, bool told) {
  const bool seen = std::any_of(jumps.begin(), jumps.end(), [](const ClockJump& jump) {
    return jump.reason == DueReason::kClockStep;
  });
  if (told && !seen) {
    jumps.push_back({DueReason::kClockStep, "PC clock stepped (the system tells)"});
  }
  return jumps;
}

namespace {

// Only the service's scheduler thread polls, so only it rereads the zone.
long UtcOffsetNowPlus(std::int64_t ahead) {
  RereadZoneSetting();
  return UtcOffsetAt(FloorDiv(RealTimeNanosNow(), kNanosPerSecond) + ahead);
}

std::int64_t SecondOf(PcInstant at) {
  return FloorDiv(at.time_since_epoch().count(), kNanosPerSecond);
}

}  // namespace

ZoneOffsetWatch::ZoneOffsetWatch(const std::vector<PcClockZone>& zones, PcInstant now) {
  for (std::size_t id = 0; id < zones.size(); ++id) {
    if (zones[id].kind() != PcClockZone::Kind::kNamed) {
      continue;
    }
    const auto same = std::find_if(watched_.begin(), watched_.end(),
                                   [&](const Watched& w) { return w.zone == zones[id]; });
    if (same != watched_.end()) {
      same->displays.push_back(id);
    } else {
      watched_.push_back({zones[id], {id}, zones[id].OffsetAt(SecondOf(now))});
    }
  }
}

std::vector<ClockJump> ZoneOffsetWatch::Poll(PcInstant now) {
  std::vector<ClockJump> jumps;
  for (Watched& w : watched_) {
    const long offset = w.zone.OffsetAt(SecondOf(now) + 1);
    if (offset != w.offset) {
      jumps.push_back({DueReason::kUtcOffset,
                       w.zone.Name() + ": UTC offset " + UtcOffsetText(w.offset) + " -> " +
                           UtcOffsetText(offset),
                       w.displays});
      w.offset = offset;
    }
  }
  return jumps;
}

UtcOffsetDetector::UtcOffsetDetector() : offset_(UtcOffsetNowPlus(0)) {}

void UtcOffsetDetector::Poll(std::vector<ClockJump>& jumps) {
  const long offset = UtcOffsetNowPlus(1);
  if (offset != offset_) {
    jumps.push_back({DueReason::kUtcOffset,
                     "UTC offset " + UtcOffsetText(offset_) + " -> " + UtcOffsetText(offset)});
    offset_ = offset;
  }
}

}  // namespace varnel::sync
