// Every serial port present, and what the system knows of it, found without opening any: a
// listing must not disturb a line (opening a tty raises DTR).
#pragma once

#include <string>
#include <vector>

#include "serial/port_presence.h"

namespace varnel::cli {

struct ListedPort {
  std::string name;    // "COM5"; empty when no port name maps to the device
  std::string device;  // "/dev/ttyUSB0", "\\.\COM5"
  std::string target;  // where the device node leads when it is a link, or the system's device
  std::vector<PortHolder> holders;  // other processes that have it open, as far as can be seen
  std::string usb_id;               // "0403:6001"
  std::string manufacturer;
  std::string product;
  std::string serial_number;
  std::string by_id;        // the stable /dev/serial/by-id path
  std::string description;  // Windows: the device's friendly name
};

// Where the system's device nodes and device information live; tests point them elsewhere.
struct ListingRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

std::vector<ListedPort> ListPorts(const ListingRoots& roots = {});

}  // namespace varnel::cli
