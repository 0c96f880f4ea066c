// How long until a deadline, in the whole milliseconds that poll() and the Windows waits take.
// Rounded up, so a wait given this never ends before its deadline: one rounded down would end
// just short of it and then spin on a zero time-out. Header only, so that the serial cores can
// use it without anything else of the clock layer.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace varnel {

inline std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                    deadline - std::chrono::steady_clock::now()));
}

inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  return static_cast<int>(std::min<long long>(TimeLeft(deadline).count(), INT_MAX));
}

}  // namespace varnel
