// Port names on Linux. One fixed table, so that a name always means the same device:
//
//   COM1  - COM4    /dev/ttyS0   - /dev/ttyS3     built-in UARTs
//   COM5  - COM12   /dev/ttyUSB0 - /dev/ttyUSB7   USB adapters (FTDI, CP210x, PL2303, CH34x)
//   COM13 - COM16   /dev/ttyACM0 - /dev/ttyACM3   USB CDC-ACM devices
//
// Only the exact names "COM1" to "COM16" map (upper case, no leading zero); any other name maps
// to nothing, which opens as a missing device. Lower-case letters are no COM name here.
#include <string>

#include "serial/com_names.h"
#include "serial/serial_device.h"

namespace varnel {

namespace {

struct DeviceRange {
  int first_com;
  int last_com;
  const char* device_prefix;  // + index from 0
};

constexpr DeviceRange kDeviceTable[] = {
    {1, 4, "/dev/ttyS"},
    {5, 12, "/dev/ttyUSB"},
    {13, 16, "/dev/ttyACM"},
};

}  // namespace

bool ComLettersMatch(const std::string& letters) { return letters == "COM"; }

std::string DefaultDevicePath(const std::string& port_name) {
  const int number = ComNumber(port_name);
  for (const DeviceRange& range : kDeviceTable) {
    if (number >= range.first_com && number <= range.last_com) {
      return range.device_prefix + std::to_string(number - range.first_com);
    }
  }
  return {};
}

}  // namespace varnel
