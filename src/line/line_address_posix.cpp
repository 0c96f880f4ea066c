// Linux: COM1..COM16 through the window's fixed device table; any absolute path is a device.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <string>

#include "line/line_address_rules.h"

namespace varnel {

const char* const kComNamesHere = "COM1..COM16 map to /dev/ttyS0-3, /dev/ttyUSB0-7, /dev/ttyACM0-3";

bool IsDevicePath(const std::string& text) { return !text.empty() && text.front() == '/'; }

std::string DeviceKey(const std::string& device) {
  // A device that is there is its device number, whatever the path that leads to it: a
  // /dev/serial/by-id/ link, COM5 and /dev/ttyUSB0 are one port.
  struct stat node {};
  if (stat(device.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
    return "char " + std::to_string(major(node.st_rdev)) + ":" +
           std::to_string(minor(node.st_rdev));
  }
  // One that is not there yet, by its path. ".." is left as it is: through a symbolic link it
  // does not lead where its text says.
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
