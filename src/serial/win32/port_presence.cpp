// Windows refuses a second open of a COM device and lists no port without hardware behind it,
// so there is nothing more to find out.
#include "serial/port_presence.h"

namespace varnel {

std::vector<PortHolder> FindPortHolders(const std::string& /*device_path*/) { return {}; }

bool HasNoUart(const std::string& /*device_path*/) { return false; }

}  // namespace varnel
