#include "form/clock_aligned_timer.h"

#include "clock/clock_source.h"

namespace varnel {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// Aimed this far past the boundary: the system timer counts on a steady clock, while the wall
// clock may be slewed by time synchronisation (at most 500 ppm, half a millisecond a second).
constexpr std::int64_t kLagMs = 1;

std::int64_t NanosecondOfDay(const LocalDateTime& t) {
  const std::int64_t seconds = (t.hour * 60LL + t.minute) * 60LL + t.second;
  return seconds * 1'000'000'000LL + t.nanosecond;
}

}  // namespace

void ClockAlignedTimer::SetEnabled(bool enabled) {
  if (enabled != enabled_) {
    enabled_ = enabled;
    Restart();
  }
}

void ClockAlignedTimer::SetInterval(int milliseconds) {
  if (milliseconds != interval_) {
    interval_ = milliseconds;
    Restart();
  }
}

bool ClockAlignedTimer::SystemTimerElapsed() {
  if (!enabled_ || interval_ <= 0) {
    return false;
  }
  const Slot started_in = started_in_;
  StartForNextBoundary();
  // A boundary passed, or the PC clock was set: either way the field has something new to show.
  return !(started_in_ == started_in);
}

void ClockAlignedTimer::Restart() {
  StopSystemTimer();
  if (enabled_ && interval_ > 0) {
    StartForNextBoundary();
  }
}

void ClockAlignedTimer::StartForNextBoundary() {
  const LocalDateTime now = CurrentClockSource().Now();
  const std::int64_t interval_ns = interval_ * kNanosecondsPerMillisecond;
  const std::int64_t of_day = NanosecondOfDay(now);
  const std::int64_t index = of_day / interval_ns;
  started_in_ = Slot{now.year, now.month, now.day, index};
  const std::int64_t until_boundary = (index + 1) * interval_ns - of_day;
  const std::int64_t milliseconds =
      (until_boundary + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond + kLagMs;
  StartSystemTimer(static_cast<int>(milliseconds));
}

}  // namespace varnel
