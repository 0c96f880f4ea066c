// Every serial port present, and what the system knows of it, found without opening any: a
// listing must not disturb a line (opening a tty raises DTR).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/port_presence.h"

namespace varnel {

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
  // Filled only by a probing listing, for a port no other process is seen holding: whether it
  // opened (exclusively, and was closed again at once).
  std::optional<bool> opens;
};

// Every port the system shows. `probe` also opens each port found free, once, and adds the
// window's COM1..COM16 that the system does not list but that open (Wine's COM links are such):
// it raises DTR on each, so it is asked for, never done by default.
std::vector<ListedPort> ListPorts(bool probe, const DeviceViews& views = {});

// The ports the system shows, opening none (one backend per system).
std::vector<ListedPort> ListSystemPorts(const DeviceViews& views);

}  // namespace varnel
