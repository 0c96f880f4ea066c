// The seam between the clock code and the system: where "now", the separators and sleeping come
// from. Production code uses the system; tests install their own.
#pragma once

#include <chrono>
#include <cstdint>

#include "clock/civil_time.h"

namespace varnel {

// A local date and time, broken down. `nanosecond` is the fraction of the current second.
struct LocalDateTime : CivilFields {
  std::int32_t nanosecond = 0;
};

struct ClockSeparators {
  char date = '/';
  char time = ':';
};

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // The local date and time of now, read as precisely as the system allows.
  virtual LocalDateTime Now() = 0;
  // The separators from the user's regional settings; '/' and ':' stand in for a setting that is
  // longer than one character or cannot be read.
  virtual ClockSeparators ReadSeparators() = 0;
  // Sleeps the calling thread for about `duration` (may wake late, never much early).
  virtual void SleepFor(std::chrono::nanoseconds duration) = 0;
};

// The system's clock source (one per process).
ClockSource& SystemClockSource();

// Installs `source` for as long as the object lives (tests only; not thread-safe).
class ScopedClockSource {
 public:
  explicit ScopedClockSource(ClockSource& source);
  ~ScopedClockSource();
  ScopedClockSource(const ScopedClockSource&) = delete;
  ScopedClockSource& operator=(const ScopedClockSource&) = delete;

 private:
  ClockSource* previous_;
};

// The clock source in use now.
ClockSource& CurrentClockSource();

// How WaitForNextSecond waits: sleeping in short slices until shortly before the expected change
// and spinning for the rest, or spinning all the way. Exposed for the benchmark.
enum class WaitStrategy { kSleepThenSpin, kPureSpin };
void WaitForNextSecond(WaitStrategy strategy);

}  // namespace varnel
