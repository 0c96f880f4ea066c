#include "serial/win32/comm_open.h"

#include "serial/serial_error.h"
#include "serial/win32/comm_settings.h"
#include "serial/win32/last_error.h"

namespace varnel::win32 {

UniqueHandle OpenDisplayComm(const std::string& device_path, int baud_rate, COMMTIMEOUTS timeouts) {
  UniqueHandle comm(OpenCommDevice(device_path));
  if (!comm) {
    ThrowLastError(kOpenFailed);
  }
  const HANDLE handle = comm.Get();
  if (!SetupComm(handle, kInputQueueSize, kOutputQueueSize)) {
    ThrowLastError(kSetupCommFailed);
  }
  DCB settings = LineSettings(baud_rate);
  if (!SetCommState(handle, &settings)) {
    ThrowLastError(kSetCommStateFailed);
  }
  if (!SetCommTimeouts(handle, &timeouts)) {
    ThrowLastError(kSetCommTimeoutsFailed);
  }
  return comm;
}

}  // namespace varnel::win32
