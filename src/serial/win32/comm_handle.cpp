#include "serial/win32/comm_handle.h"

#include <cctype>

#include "serial/serial_device.h"

namespace varnel {

namespace win32 {

HANDLE OpenCommDevice(const std::string& device_path) {
  return CreateFileA(device_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

}  // namespace win32

// The system's device names are not case-sensitive.
bool ComLettersMatch(const std::string& letters) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(letters[i])) != "COM"[i]) {
      return false;
    }
  }
  return true;
}

std::string DefaultDevicePath(const std::string& port_name) { return "\\\\.\\" + port_name; }

bool ProbeSerialDevice(const std::string& device_path) {
  return static_cast<bool>(win32::UniqueHandle(win32::OpenCommDevice(device_path)));
}

}  // namespace varnel
