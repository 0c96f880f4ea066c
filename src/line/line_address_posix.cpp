// Linux: COM1..COM16 through the window's fixed device table; any absolute path is a device.
#include "line/line_address_rules.h"

namespace varnel {

const char* const kComNamesHere = "COM1..COM16 map to /dev/ttyS0-3, /dev/ttyUSB0-7, /dev/ttyACM0-3";

bool IsDevicePath(const std::string& text) { return !text.empty() && text.front() == '/'; }

}  // namespace varnel
