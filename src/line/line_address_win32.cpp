// Windows: any COMn (the system's names are not case-sensitive), opened as \\.\COMn; a device
// path given as \\.\NAME is opened as it is.
#include <cctype>

#include "line/line_address_rules.h"

namespace varnel {

const char* const kComNamesHere = "COM1 and up";

bool IsComName(const std::string& text) {
  if (text.size() < 4 || text.size() > 8 || text[3] == '0') {
    return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) {
      return false;
    }
  }
  return text.find_first_not_of("0123456789", 3) == std::string::npos;
}

bool IsDevicePath(const std::string& text) { return text.rfind("\\\\.\\", 0) == 0; }

std::string DeviceKey(const std::string& device) {
  std::string key = device;
  for (char& c : key) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

}  // namespace varnel
