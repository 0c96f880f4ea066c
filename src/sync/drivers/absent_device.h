// A cheap look, before an open, at whether a display's serial device is there at all: a sync
// of thousands of displays, many of them unplugged, looks for each every half second, and an
// open costs a thread's wake-up and descriptors where this costs one stat().
#pragma once

#include <string>

namespace varnel::sync {

// The device a display's port opens ("COM5" -> "/dev/ttyUSB0"); empty for a network line or a
// port that names none.
std::string SerialDeviceOf(const std::string& port);

// True only when `device` certainly does not exist now (no such file, or a folder on its way is
// missing; a link to a device that went counts as gone). Any other answer leaves it to the open.
bool DeviceCertainlyAbsent(const std::string& device);

}  // namespace varnel::sync
