// The kernel's own views of devices and processes (sysfs, procfs) that tell whether a port is
// really there and free. Tests point them at trees of their own.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "serial/port_presence.h"

namespace varnel {

struct DeviceViews {
  std::string sysfs = "/sys";
  std::string proc = "/proc";
};

bool HasNoUart(const std::string& device_path, const DeviceViews& views);

std::vector<PortHolder> FindPortHolders(const std::string& device_path, const DeviceViews& views);

// Other processes that have the terminal `device` (as fstat() gave it) open, up to `limit` of
// them. This process is never among them.
std::vector<PortHolder> FindPortHolders(const struct stat& device, const DeviceViews& views,
                                        std::size_t limit);

}  // namespace varnel
