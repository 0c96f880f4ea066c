// How long a write to a display may take: 100 ms for each byte plus 1000 ms, as the window has
// always allowed. The window's port, the command line's set and the Windows driver's own
// time-outs all take it from here.
#pragma once

#include <chrono>
#include <cstddef>

namespace varnel {

inline constexpr std::chrono::milliseconds kWriteTimeoutPerByte{100};
inline constexpr std::chrono::milliseconds kWriteTimeoutConstant{1000};

constexpr std::chrono::milliseconds WriteTimeoutFor(std::size_t bytes) {
  return kWriteTimeoutPerByte * static_cast<long long>(bytes) + kWriteTimeoutConstant;
}

}  // namespace varnel
