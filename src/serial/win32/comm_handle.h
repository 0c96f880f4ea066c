// Opening a serial device on Windows, shared by the port and the port probe so that both reach
// the device the same way, and the ownership of kernel handles.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace varnel::win32 {

// Owns one kernel handle and closes it when dropped. Holds nothing for both "no handle" values
// (NULL from CreateEvent, INVALID_HANDLE_VALUE from CreateFile).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset() noexcept {
    if (handle_ != nullptr) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  HANDLE handle_ = nullptr;
};

// The device for reading and writing, unshared, only if it exists, in overlapped mode.
// INVALID_HANDLE_VALUE on failure, with the reason in GetLastError().
HANDLE OpenCommDevice(const std::string& device_path);

}  // namespace varnel::win32
