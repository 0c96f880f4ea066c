// The one speed a Varnel display talks at, 8 data bits, no parity, 1 stop bit: the window, the
// serial lines of the command line and sync, and the network lines that ask a device server for
// it all use this.
#pragma once

namespace varnel {

inline constexpr int kDisplayBaudRate = 9600;

}  // namespace varnel
