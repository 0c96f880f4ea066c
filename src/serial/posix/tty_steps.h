// The steps of opening and writing a display's terminal, shared by the window's port and the
// command line's serial line, so both open, fail and write in exactly the same way.
#pragma once

#include <chrono>
#include <string>

#include "serial/posix/exclusive_tty.h"

namespace varnel {

// Acquires `path` into `tty` and gives the line the display's settings (raw 8N1 at `baud_rate`,
// no flow control, DTR and RTS off). Throws SerialError with the window's step texts; what was
// taken is given back by `tty` itself.
void OpenDisplayTty(ExclusiveTty& tty, const std::string& path, int baud_rate);

// Hands `count` bytes to the driver of `fd` (non-blocking), waiting for room until `deadline`;
// returns how many it took. A byte counts as written once the driver has it. Throws SerialError
// ("WriteFile function failed").
int WriteUntil(int fd, const void* data, int count, std::chrono::steady_clock::time_point deadline);

}  // namespace varnel
