// One open serial device, the part of the port that differs between systems. The portable
// SerialPort (serial_port.h) drives it; posix/ and win32/ implement it.
#pragma once

#include <memory>
#include <string>

namespace varnel {

enum class WaitResult {
  kInput,        // bytes are waiting (InputCount() > 0 at the time)
  kInterrupted,  // Interrupt() was called
  kGone,         // the device disappeared: stop watching
};

class SerialDevice {
 public:
  // Releases the device (after discarding whatever is still queued).
  virtual ~SerialDevice() = default;

  // Watcher thread only. Blocks until new input arrives, the device goes, or Interrupt().
  // Never returns kInput twice for the same unread bytes without new bytes in between (a handler
  // that reads nothing must not make the watcher spin).
  virtual WaitResult WaitForInput() = 0;
  // Any thread: wakes WaitForInput with kInterrupted, now or at its next call.
  virtual void Interrupt() = 0;
  // Watcher thread, as it ends: stop listening for line events, discard both queues.
  virtual void StopListening() noexcept = 0;

  // UI thread. Each throws SerialError with its step text on failure.
  virtual int InputCount() = 0;
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* data, int count) = 0;
  // Aborts reads and writes in progress ("PurgeComm function failed"): DeviceGoneError when the
  // device has gone, SerialError when it refuses.
  virtual void AbortTransfers() = 0;
};

// Opens `device_path` exclusively with the fixed line settings (9600 8N1, binary, no flow
// control, DTR and RTS off, 1024-byte queues, reads that return at once, writes bounded by
// 100 ms per byte + 1000 ms). All or nothing: throws SerialError after releasing the device.
std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& device_path, int baud_rate);

// Opens `device_path` exactly as OpenSerialDevice would, exclusively, and closes it at once.
bool ProbeSerialDevice(const std::string& device_path);

// The system device of a port name ("COM3" -> "\\.\COM3" on Windows, "/dev/ttyS2" on Linux);
// empty when the name maps to no device.
std::string DefaultDevicePath(const std::string& port_name);

}  // namespace varnel
