// A clock source whose time, separators and sleeping are under the test's control.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "clock/clock_source.h"

namespace varnel::testing {

class FakeClockSource final : public ClockSource {
 public:
  LocalDateTime now;
  ClockSeparators separators;
  // Called on each Now() after the first; lets a test move the clock while a wait runs.
  std::function<void(LocalDateTime&)> on_read;
  std::vector<std::chrono::nanoseconds> sleeps;
  int reads = 0;

  LocalDateTime Now() override {
    if (reads++ > 0 && on_read) {
      on_read(now);
    }
    return now;
  }
  ClockSeparators ReadSeparators() override { return separators; }
  void SleepFor(std::chrono::nanoseconds duration) override {
    sleeps.push_back(duration);
    Advance(duration);
  }

  // Moves the fake clock forward, carrying into seconds, minutes, hours (not past the day).
  void Advance(std::chrono::nanoseconds duration) {
    std::int64_t ns = now.nanosecond + duration.count();
    std::int64_t carry = ns / 1'000'000'000;
    now.nanosecond = static_cast<std::int32_t>(ns % 1'000'000'000);
    std::int64_t seconds = now.second + carry;
    now.second = static_cast<int>(seconds % 60);
    std::int64_t minutes = now.minute + seconds / 60;
    now.minute = static_cast<int>(minutes % 60);
    now.hour = static_cast<int>((now.hour + minutes / 60) % 24);
  }
};

inline LocalDateTime At(int year, int month, int day, int hour, int minute, int second,
                        std::int32_t nanosecond = 0) {
  return LocalDateTime{year, month, day, hour, minute, second, nanosecond};
}

}  // namespace varnel::testing
