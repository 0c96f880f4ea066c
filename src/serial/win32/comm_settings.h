// The fixed line settings of the port in the system's own structures.
#pragma once

#include <windows.h>

namespace varnel::win32 {

// Queue sizes asked of the driver for receiving and sending.
inline constexpr DWORD kInputQueueSize = 1024;
inline constexpr DWORD kOutputQueueSize = 1024;

// `baud`, 8 data bits, no parity, 1 stop bit, binary, no flow control of any kind, DTR and RTS
// held off, NUL bytes delivered, no replacement of bad characters, no abort on line errors.
DCB LineSettings(int baud);

// Reads return at once with what has arrived; a write may take 100 ms per byte plus 1000 ms.
COMMTIMEOUTS LineTimeouts();

}  // namespace varnel::win32
