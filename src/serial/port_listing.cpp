#include "serial/port_listing.h"

#include <algorithm>

#include "serial/com_names.h"
#include "serial/serial_device.h"

namespace varnel {

std::vector<ListedPort> ListPorts(bool probe, const DeviceViews& views) {
  std::vector<ListedPort> ports = ListSystemPorts(views);
  if (!probe) {
    return ports;
  }
  for (ListedPort& port : ports) {
    if (port.holders.empty()) {
      port.opens = ProbeSerialDevice(port.device);
    }
  }
  for (int n = 1; n <= kWindowPortCount; ++n) {
    const std::string name = ComName(n);
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&name](const ListedPort& port) { return port.name == name; });
    const std::string device = DefaultDevicePath(name);
    if (!listed && !device.empty() && ProbeSerialDevice(device)) {
      ListedPort port;
      port.name = name;
      port.device = device;
      port.opens = true;
      ports.push_back(port);
    }
  }
  return ports;
}

}  // namespace varnel
