// Whether a failed call on an open COM device means that the device has gone.
#pragma once

#include <windows.h>

namespace varnel::win32 {

// True for the codes that serial drivers give once their device has been removed. Each driver
// chooses its own, so a code is here only where a driver is known to give it on removal or
// where it can mean nothing else.
bool MeansDeviceRemoved(DWORD error);

}  // namespace varnel::win32
