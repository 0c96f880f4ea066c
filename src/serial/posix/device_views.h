// What the kernel's views of devices and processes (DeviceViews, port_presence.h) tell of a port,
// read from views that tests may point elsewhere.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "serial/port_presence.h"

namespace varnel {

bool HasNoUart(const std::string& device_path, const DeviceViews& views);

// True when the sysfs directory of a tty (/sys/class/tty/NAME, or its /sys/dev/char/MAJOR:MINOR)
// is one of the 8250 driver's placeholders: a port with no UART behind it.
bool IsPlaceholderUart(const std::string& tty_dir);

// The first line of a small file (a sysfs attribute, a /proc entry), without its line end; empty
// when there is none or it cannot be read.
std::string FirstLineOf(const std::string& path);

std::vector<PortHolder> FindPortHolders(const std::string& device_path, const DeviceViews& views);

// Other processes that have the terminal `device` (as fstat() gave it) open, up to `limit` of
// them. This process is never among them.
std::vector<PortHolder> FindPortHolders(const struct stat& device, const DeviceViews& views,
                                        std::size_t limit);

}  // namespace varnel
