// A display at 9600 baud sends at most 960 bytes a second. A line that delivers far more (a
// runaway pseudo-terminal, a confused device server, a peer sending garbage) is read no faster
// than this, so that its reader cannot take a core; what it sends meanwhile waits in the line's
// buffers.
#pragma once

#include <chrono>

namespace varnel {

class ReadRateCap {
 public:
  static constexpr double kBytesPerSecond = 4 * 960.0;
  static constexpr double kBurstBytes = 1024;

  // Starts again with a full burst.
  void Restart(std::chrono::steady_clock::time_point now);

  // `bytes` were read at `now`: how long to pause before the next read (zero while within the
  // rate).
  std::chrono::nanoseconds PauseAfter(int bytes, std::chrono::steady_clock::time_point now);

 private:
  double budget_ = kBurstBytes;
  std::chrono::steady_clock::time_point since_{};
};

}  // namespace varnel
