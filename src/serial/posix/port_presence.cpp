/*
 * Answers both port questions without looking at the device: no holders found, and a UART always
 * taken as present.
 */
#include "serial/port_presence.h"

namespace varnel {

std::vector<PortHolder> FindPortHolders(const std::string& /*device_path*/) { return {}; }

bool HasNoUart(const std::string& /*device_path*/) { return false; }

}  // namespace varnel
