// Whether a serial device is really there and free, beyond what opening it tells: a port with no
// UART behind it opens fine, and a program that took no lock does not keep others out.
#pragma once

#include <string>
#include <vector>

namespace varnel {

// The kernel's own views of devices and processes (device nodes, sysfs, procfs) that tell what
// ports there are and whether each is really there and free. Tests point them at trees of their
// own; Windows has none of them.
struct DeviceViews {
  std::string sysfs = "/sys";
  std::string proc = "/proc";
  std::string dev = "/dev";
};

struct PortHolder {
  long pid = 0;
  std::string command;  // the process's name (/proc/PID/comm)
};

// Other processes that have `device_path` open, as far as this process may see (Linux /proc);
// always empty on Windows.
std::vector<PortHolder> FindPortHolders(const std::string& device_path);

// True when `device_path` is a serial port with no UART behind it (a phantom 8250 port);
// always false on Windows.
bool HasNoUart(const std::string& device_path);

}  // namespace varnel
