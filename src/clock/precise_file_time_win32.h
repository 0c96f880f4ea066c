// The system time as precisely as this Windows offers it: GetSystemTimePreciseAsFileTime from
// Windows 8 on, GetSystemTimeAsFileTime (~15.6 ms steps) before that.
#pragma once

#include <windows.h>

namespace varnel {

FILETIME PreciseSystemFileTime();

}  // namespace varnel
