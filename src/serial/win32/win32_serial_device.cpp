// A serial device opened as \\.\COMn: the Windows core, shared by the watcher thread (line events,
// input-queue count) and the UI thread (reads, writes, aborts).
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/serial_device.h"
#include "serial/serial_error.h"
#include "serial/win32/comm_core.h"
#include "serial/win32/comm_settings.h"
#include "serial/win32/last_error.h"
#include "serial/win32/line_event_wait.h"
#include "serial/win32/removed_device.h"

namespace varnel {

namespace {

using win32::CommCore;
using win32::LineEventWait;
using win32::ThrowLastError;

int ClampToInt(DWORD value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

class Win32SerialDevice final : public SerialDevice {
 public:
  Win32SerialDevice(const std::string& device_path, int baud_rate)
      : comm_(device_path, baud_rate, win32::LineTimeouts(), CommCore::Interrupts::kStaySet),
        line_events_(comm_.Comm(), win32::NewEvent(TRUE)) {}

  ~Win32SerialDevice() override { StopListening(); }

  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  WaitResult WaitForInput() override {
    for (;;) {
      if (comm_.Interrupted()) {
        return WaitResult::kInterrupted;
      }
      // Every byte ever received is either read already or still queued. Taking the read total
      // before the queue count means a read running in between can only make the sum too
      // small, so bytes already reported are never taken for new ones.
      const std::uint64_t read = bytes_read_.load();
      DWORD queued = 0;
      if (!comm_.QueuedBytes(&queued)) {
        return WaitResult::kGone;
      }
      const std::uint64_t received = read + queued;
      if (queued > 0 && received > bytes_reported_) {
        bytes_reported_ = received;
        return WaitResult::kInput;
      }
      switch (line_events_.Await(comm_.InterruptEvent())) {
        case LineEventWait::Wake::kLookAtQueue:
          break;
        case LineEventWait::Wake::kInterrupted:
          return WaitResult::kInterrupted;
        case LineEventWait::Wake::kGone:
          return WaitResult::kGone;
      }
    }
  }

  // Stays set: once interrupted, the device is on its way to being closed.
  void Interrupt() override { comm_.Interrupt(); }

  void StopListening() noexcept override {
    line_events_.Stop();
    PurgeComm(comm_.Comm(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  }

  int InputCount() override {
    DWORD queued = 0;
    if (!comm_.QueuedBytes(&queued)) {
      ThrowLastError(kInputCountFailed);
    }
    return ClampToInt(queued);
  }

  int Read(void* buffer, int count) override {
    // Some drivers let a read wait for the first byte despite the time-outs (Wine on a
    // pseudo-terminal does); a read must return at once, so nothing queued is nothing read.
    DWORD queued = MAXDWORD;
    if (count <= 0 || (comm_.QueuedBytes(&queued) && queued == 0)) {
      return 0;
    }
    const int done = comm_.ReadQueued(buffer, count, queued);
    bytes_read_ += static_cast<std::uint64_t>(done);
    return done;
  }

  // Returns once the driver has taken the bytes or the write time-out has run out; the latter
  // is no error, the count then says how many went out.
  int Write(const void* data, int count) override { return comm_.Write(data, count, INFINITE); }

  void AbortTransfers() override {
    if (!PurgeComm(comm_.Comm(), PURGE_TXABORT | PURGE_RXABORT)) {
      const DWORD error = GetLastError();
      if (win32::MeansDeviceRemoved(error)) {
        throw DeviceGoneError(kPurgeFailed, error);
      }
      throw SerialError(kPurgeFailed, error);
    }
  }

 private:
  CommCore comm_;
  LineEventWait line_events_;
  std::atomic<std::uint64_t> bytes_read_{0};  // written by the UI thread
  std::uint64_t bytes_reported_ = 0;          // watcher thread only
};

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& device_path, int baud_rate) {
  return std::make_unique<Win32SerialDevice>(device_path, baud_rate);
}

}  // namespace varnel
