/*
 * Maps steady nanoseconds to the display's time along a line through one anchor pair, with slope
 * rate_. Set moves the anchor, and NextChangeAfter inverts the line to find when the shown second
 * next turns.
 */
#include "device_clock.h"

#include <cmath>

namespace varnel::simdisplay {

DeviceClock::DeviceClock(CivilNanos time, std::int64_t steady_ns, double drift_ppm)
    : anchor_time_(time), anchor_steady_(steady_ns), rate_(1.0 + drift_ppm / 1e6) {}

CivilNanos DeviceClock::TimeAt(std::int64_t steady_ns) const {
  const auto elapsed = static_cast<double>(steady_ns - anchor_steady_);
  // Flooring keeps the shown time from running ahead: 1000 ns elapsed at +500 ppm gives 1000.5,
  // shown as 1000.
  return anchor_time_ + std::llround(std::floor(elapsed * rate_));
}

void DeviceClock::Set(CivilNanos time, std::int64_t steady_ns) {
  anchor_time_ = time;
  anchor_steady_ = steady_ns;
}

std::int64_t DeviceClock::NextChangeAfter(std::int64_t steady_ns) const {
  const CivilNanos now = TimeAt(steady_ns);
  const CivilNanos next_second = (FloorDiv(now, kNanosPerSecond) + 1) * kNanosPerSecond;
  const auto to_go = static_cast<double>(next_second - anchor_time_) / rate_;
  std::int64_t at = anchor_steady_ + std::llround(std::ceil(to_go));
  // Rounding of the rate may leave the estimate a nanosecond either side of the change.
  while (TimeAt(at) < next_second) {
    ++at;
  }
  // Stops before reaching steady_ns, so the instant returned stays after it.
  while (at - 1 > steady_ns && TimeAt(at - 1) >= next_second) {
    --at;
  }
  return at;
}

}  // namespace varnel::simdisplay
