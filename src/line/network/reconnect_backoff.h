// How long to wait before trying a display's line again: 1 s, 2 s, 4 s ... up to 60 s, back to
// 1 s once a connection has proved good. Pure; the caller keeps the clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace varnel {

class ReconnectBackoff {
 public:
  explicit ReconnectBackoff(std::chrono::seconds first = std::chrono::seconds(1),
                            std::chrono::seconds longest = std::chrono::seconds(60))
      : first_(first), longest_(std::max(first, longest)), next_(first) {}

  // The pause before the next attempt; each call after a failure doubles the one after it.
  std::chrono::seconds NextPause() {
    const std::chrono::seconds pause = next_;
    next_ = std::min(next_ * 2, longest_);
    return pause;
  }

  // Call once a connection has proved itself (a packet went out, the line stayed), not merely
  // when it opened: a server that accepts and drops every connection at once must still be
  // tried less and less often.
  void Reset() { next_ = first_; }

 private:
  std::chrono::seconds first_;
  std::chrono::seconds longest_;
  std::chrono::seconds next_;
};

}  // namespace varnel
