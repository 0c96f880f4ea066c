// The display's own clock: a civil time that runs on a steady timeline (CLOCK_MONOTONIC), at
// its own rate, so that setting the PC clock does not move it, as with a real display.
#pragma once

#include <cstdint>

#include "clock/civil_time.h"

namespace varnel::simdisplay {

class DeviceClock {
 public:
  // `drift_ppm`: how much faster (positive) or slower the display runs than the PC.
  DeviceClock(CivilNanos time, std::int64_t steady_ns, double drift_ppm);

  CivilNanos TimeAt(std::int64_t steady_ns) const;
  // The display shows `time` from the steady instant `steady_ns` on.
  void Set(CivilNanos time, std::int64_t steady_ns);
  // The first steady instant after `steady_ns` at which the display's second changes.
  std::int64_t NextChangeAfter(std::int64_t steady_ns) const;

 private:
  CivilNanos anchor_time_;
  std::int64_t anchor_steady_;
  double rate_;
};

}  // namespace varnel::simdisplay
