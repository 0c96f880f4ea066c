// What names a serial port on this system (one backend per system).
#pragma once

#include <string>

namespace varnel {

// A device path given as it is: "/dev/..." on Linux, "\\.\COMn" on Windows.
bool IsDevicePath(const std::string& text);

// `device` as this system tells devices apart: "//dev/./x" and "/dev/x" are one device, and on
// Linux so are a link and the node it points to.
std::string DeviceKey(const std::string& device);

// The port names this system maps, for messages.
extern const char* const kComNamesHere;

}  // namespace varnel
