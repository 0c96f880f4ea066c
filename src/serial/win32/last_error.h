// A failed Win32 call as the program's serial error: its step's text and the system's code.
#pragma once

#include <windows.h>

#include "serial/serial_error.h"

namespace varnel::win32 {

// Takes the code first: building the error, or closing a handle while the error unwinds, may
// call into the system and change it.
[[noreturn]] inline void ThrowLastError(const char* step) {
  const DWORD error = GetLastError();
  throw SerialError(step, error);
}

}  // namespace varnel::win32
