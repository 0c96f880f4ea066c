// Windows: any COMn (the system's names are not case-sensitive), opened as \\.\COMn; a device
// path given as \\.\NAME is opened as it is.
#include "line/line_address_rules.h"

namespace varnel {

const char* const kComNamesHere = "COM1 and up";

bool IsDevicePath(const std::string& text) { return text.rfind("\\\\.\\", 0) == 0; }

std::string DeviceKey(const std::string& device) {
  std::string key = device;
  for (char& c : key) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

}  // namespace varnel
