// How WaitForNextSecond balances sleeping against spinning on this system (set in the
// system_clock_*.cpp of the build).
#pragma once

#include <chrono>

namespace varnel {

// Spin for this long before the expected change of second: more than the system's sleep can
// overshoot, so the exit is always taken by the spin.
extern const std::chrono::nanoseconds kSpinMargin;
// Longest single sleep before re-reading the clock: bounds how late a clock jump is noticed.
extern const std::chrono::nanoseconds kSleepSlice;

}  // namespace varnel
