// Windows: the COM names the system knows (its DOS device names, which is also where Wine puts
// its dosdevices links), each with the system's device behind it and, for ports that Plug and
// Play knows, the friendly name and USB ids. Nothing is opened.
#include <windows.h>
// after windows.h, whose types it uses
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "serial/com_names.h"
#include "serial/port_listing.h"
#include "serial/serial_device.h"

namespace varnel {

namespace {

constexpr int kLastComNumber = 255;

std::vector<std::string> DosDeviceNames() {
  std::vector<char> buffer(64 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = QueryDosDeviceA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length != 0) {
      std::vector<std::string> names;
      for (const char* name = buffer.data(); *name != '\0'; name += std::strlen(name) + 1) {
        names.emplace_back(name);
      }
      return names;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      break;
    }
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

std::string DosDeviceTarget(const std::string& name) {
  char target[1024] = {};
  if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) {
    return {};
  }
  return target;
}

std::string RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  char value[512] = {};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr,
                                         reinterpret_cast<BYTE*>(value), sizeof value - 1,
                                         nullptr)) {
    return {};
  }
  return value;
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) {
    return {};
  }
  char name[64] = {};
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

// "USB\VID_0403&PID_6001..." -> "0403:6001".
std::string UsbId(const std::string& hardware_id) {
  const std::size_t vid = hardware_id.find("VID_");
  const std::size_t pid = hardware_id.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos) {
    return {};
  }
  std::string id = hardware_id.substr(vid + 4, 4) + ":" + hardware_id.substr(pid + 4, 4);
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return id;
}

// The Plug and Play details of the ports class, by port name.
void AddPlugAndPlayDetails(std::vector<ListedPort>& ports) {
  static const GUID kPortsClass = {
      0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    return;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const std::string name = PortNameOf(set, device);
    for (ListedPort& port : ports) {
      if (port.name != name) {
        continue;
      }
      port.description = RegistryProperty(set, device, SPDRP_FRIENDLYNAME);
      port.manufacturer = RegistryProperty(set, device, SPDRP_MFG);
      port.usb_id = UsbId(RegistryProperty(set, device, SPDRP_HARDWAREID));
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<ListedPort> ListSystemPorts(const DeviceViews& /*views*/) {
  // The system's list of DOS device names, and each COM name asked for by itself: Wine leaves
  // its dosdevices links out of the list but answers for them by name.
  std::set<std::string> names;
  for (const std::string& name : DosDeviceNames()) {
    if (ComNumber(name) != 0) {
      names.insert(name);
    }
  }
  for (int n = 1; n <= kLastComNumber; ++n) {
    const std::string name = ComName(n);
    if (!DosDeviceTarget(name).empty()) {
      names.insert(name);
    }
  }
  std::vector<ListedPort> ports;
  for (const std::string& name : names) {
    ListedPort port;
    port.name = name;
    port.device = DefaultDevicePath(name);
    port.target = DosDeviceTarget(name);
    ports.push_back(port);
  }
  std::sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
    return ComNumber(a.name) < ComNumber(b.name);
  });
  AddPlugAndPlayDetails(ports);
  return ports;
}

}  // namespace varnel
