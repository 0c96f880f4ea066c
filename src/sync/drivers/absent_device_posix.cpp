#include <sys/stat.h>

#include <cerrno>

#include "line/clock_line.h"
#include "sync/drivers/absent_device.h"

namespace varnel::sync {

std::string SerialDeviceOf(const std::string& port) {
  try {
    const LineAddress address = ParseLineAddress(port);
    return address.kind == LineAddress::Kind::kSerial ? address.device : std::string();
  } catch (const BadLineAddress&) {
    return {};  // refused long before; nothing is opened for it
  }
}

bool DeviceCertainlyAbsent(const std::string& device) {
  if (device.empty()) {
    return false;
  }
  struct stat found {};
  return stat(device.c_str(), &found) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace varnel::sync
