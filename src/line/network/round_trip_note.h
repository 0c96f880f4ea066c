// How long the network took, as a line's note: the packet that leaves this PC at the change of
// second reaches the server about half a round trip later.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace varnel {

inline std::string RoundTripNote(const char* what, std::chrono::nanoseconds round_trip) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %.2f ms", what,
                std::chrono::duration<double, std::milli>(round_trip).count());
  return text;
}

}  // namespace varnel
