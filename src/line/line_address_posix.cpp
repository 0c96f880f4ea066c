// Linux: COM1..COM16 through the window's fixed device table; any absolute path is a device.
#include <algorithm>

#include "line/line_address_rules.h"

namespace varnel {

const char* const kComNamesHere = "COM1..COM16 map to /dev/ttyS0-3, /dev/ttyUSB0-7, /dev/ttyACM0-3";

bool IsDevicePath(const std::string& text) { return !text.empty() && text.front() == '/'; }

std::string DeviceKey(const std::string& device) {
  // ".." is left as it is: through a symbolic link it does not lead where its text says.
  std::string key;
  std::size_t start = 0;
  while (start < device.size()) {
    const std::size_t end = std::min(device.find('/', start), device.size());
    const std::string step = device.substr(start, end - start);
    if (!step.empty() && step != ".") {
      key += "/" + step;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace varnel
