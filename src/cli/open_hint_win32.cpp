// Windows: the system's codes say enough; name the usual cause of the common ones.
#include <windows.h>

#include <string>

#include "cli/port_opening.h"

namespace varnel::cli {

std::string OpenFailureHint(const LineAddress& address, unsigned long code) {
  if (address.kind != LineAddress::Kind::kSerial) {
    return {};
  }
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "hint: there is no such port (adapter unplugged? `varnel-clock list`)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "hint: another program has the port open";
    default:
      return {};
  }
}

}  // namespace varnel::cli
