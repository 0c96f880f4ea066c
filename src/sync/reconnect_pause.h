// The pause before the next attempt to open a display's line: short at first, then growing, so a
// display that is away for long costs next to nothing, and one that comes back soon is found soon.
#pragma once

#include <algorithm>
#include <chrono>

namespace varnel::sync {

class ReconnectPause {
 public:
  ReconnectPause(std::chrono::milliseconds first, std::chrono::milliseconds longest)
      : first_(first), longest_(longest), next_(first) {}

  std::chrono::milliseconds Next() {
    const std::chrono::milliseconds pause = next_;
    next_ = std::min(next_ * 2, longest_);
    return pause;
  }
  void Reset() { next_ = first_; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  std::chrono::milliseconds next_;
};

}  // namespace varnel::sync
