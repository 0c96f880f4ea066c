// How long the network took, as a line's note: the packet that leaves this PC at the change of
// second reaches the server about half a round trip later.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace varnel {

inline std::string RoundTripNote(std::chrono::nanoseconds round_trip) {
  const double ms = std::chrono::duration<double, std::milli>(round_trip).count();
  char text[128];
  (void)std::snprintf(text, sizeof text,
                      "network round trip %.2f ms at connect: a packet reaches the server about "
                      "%.2f ms after it leaves",
                      ms, ms / 2);
  return text;
}

}  // namespace varnel
