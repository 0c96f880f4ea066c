// Windows: the difference between the system clock and the performance counter is compared at
// each poll; a change of more than kStepThreshold is a step. This needs no window and no message
// loop (WM_TIMECHANGE reaches only top-level windows of a desktop, which a task started at logon
// without one, or a service, does not have), and finds steps made by any means. A step is seen at
// the service's next poll, within a second. The UTC offset is the system's conversion of the
// coming second, with the zone's daylight-saving rule in force then.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "clock/local_civil_time.h"
#include "sync/engine/clock_jump_detector.h"

namespace varnel::sync {

namespace {

// Well above the 15.6 ms steps of a coarse system clock and any slew between two polls.
constexpr std::int64_t kStepThreshold = 100'000'000;  // ns

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class WindowsClockJumpWatch final : public ClockJumpDetector {
 public:
  WindowsClockJumpWatch() : system_minus_steady_(RealTimeNanosNow() - SteadyNanos()) {}

  std::vector<ClockJump> Poll() override {
    std::vector<ClockJump> jumps;
    const std::int64_t difference = RealTimeNanosNow() - SteadyNanos();
    const std::int64_t change = difference - system_minus_steady_;
    system_minus_steady_ = difference;
    if (change > kStepThreshold || change < -kStepThreshold) {
      jumps.push_back({DueReason::kClockStep, "PC clock stepped"});
    }
    utc_offset_.Poll(jumps);
    return jumps;
  }

 private:
  std::int64_t system_minus_steady_;
  UtcOffsetDetector utc_offset_;
};

}  // namespace

std::unique_ptr<ClockJumpDetector> OpenSystemClockJumpWatch(std::function<void()> /*wake*/) {
  return std::make_unique<WindowsClockJumpWatch>();
}

}  // namespace varnel::sync
