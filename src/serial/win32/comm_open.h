// The first steps of opening a display's port on Windows, shared by the window's port and the
// command line's serial line, so both reach the device and fail in exactly the same way.
#pragma once

#include <windows.h>

#include <string>

#include "serial/win32/comm_handle.h"

namespace varnel::win32 {

// Opens `device_path` and gives it the display's queues, line settings at `baud_rate` and
// `timeouts`. Each step throws SerialError with its text and the code of the call that failed;
// the device is closed again as the error leaves.
UniqueHandle OpenDisplayComm(const std::string& device_path, int baud_rate, COMMTIMEOUTS timeouts);

}  // namespace varnel::win32
