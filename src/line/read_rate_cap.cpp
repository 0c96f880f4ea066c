#include "line/read_rate_cap.h"

#include <algorithm>

namespace varnel {

void ReadRateCap::Restart(std::chrono::steady_clock::time_point now) {
  budget_ = kBurstBytes;
  since_ = now;
}

std::chrono::nanoseconds ReadRateCap::PauseAfter(int bytes,
                                                 std::chrono::steady_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - since_).count();
  since_ = now;
  budget_ = std::min(kBurstBytes, budget_ + elapsed * kBytesPerSecond) - bytes;
  if (budget_ >= 0) {
    return std::chrono::nanoseconds(0);
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(-budget_ / kBytesPerSecond));
}

}  // namespace varnel
