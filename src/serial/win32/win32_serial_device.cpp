// A serial device opened as \\.\COMn: overlapped I/O on one handle, shared by the watcher thread
// (line events, input-queue count) and the UI thread (reads, writes, aborts).
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "serial/serial_device.h"
#include "serial/serial_error.h"
#include "serial/win32/comm_handle.h"
#include "serial/win32/comm_open.h"
#include "serial/win32/comm_settings.h"
#include "serial/win32/last_error.h"
#include "serial/win32/line_event_wait.h"
#include "serial/win32/removed_device.h"

namespace varnel {

namespace {

using win32::LineEventWait;
using win32::ThrowLastError;
using win32::UniqueHandle;

constexpr const char* kCreateEventFailed = "CreateEvent function failed";

// Windows completes a write that ran out of time as a success with fewer bytes; Wine reports
// it as a failure with a time-out code, the count of bytes that went out still filled in.
bool TimedOut(DWORD error) { return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT; }

int ClampToInt(DWORD value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

class Win32SerialDevice final : public SerialDevice {
 public:
  Win32SerialDevice(UniqueHandle comm, UniqueHandle interrupt, UniqueHandle io_signal,
                    UniqueHandle line_signal)
      : comm_(std::move(comm)),
        interrupt_(std::move(interrupt)),
        io_signal_(std::move(io_signal)),
        line_(comm_.Get(), std::move(line_signal)) {}

  ~Win32SerialDevice() override { StopListening(); }

  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  HANDLE Handle() const { return comm_.Get(); }

  WaitResult WaitForInput() override {
    for (;;) {
      if (WaitForSingleObject(interrupt_.Get(), 0) == WAIT_OBJECT_0) {
        return WaitResult::kInterrupted;
      }
      // Every byte ever received is either read already or still queued. Taking the read total
      // before the queue count means a read running in between can only make the sum too
      // small, so bytes already reported are never taken for new ones.
      const std::uint64_t read = bytes_read_.load();
      DWORD queued = 0;
      if (!QueuedBytes(&queued)) {
        return WaitResult::kGone;
      }
      const std::uint64_t received = read + queued;
      if (queued > 0 && received > bytes_reported_) {
        bytes_reported_ = received;
        return WaitResult::kInput;
      }
      switch (line_.Await(interrupt_.Get())) {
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
  void Interrupt() override { SetEvent(interrupt_.Get()); }

  void StopListening() noexcept override {
    line_.Stop();
    PurgeComm(comm_.Get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  }

  int InputCount() override {
    DWORD queued = 0;
    if (!QueuedBytes(&queued)) {
      ThrowLastError(kInputCountFailed);
    }
    return ClampToInt(queued);
  }

  int Read(void* buffer, int count) override {
    // Some drivers let a read wait for the first byte despite the time-outs (Wine on a
    // pseudo-terminal does); a read must return at once, so nothing queued is nothing read.
    DWORD queued = 0;
    if (count <= 0 || (QueuedBytes(&queued) && queued == 0)) {
      return 0;
    }
    OVERLAPPED overlapped = NewTransfer();
    if (!ReadFile(comm_.Get(), buffer, static_cast<DWORD>(count), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      ThrowLastError(kReadFailed);
    }
    DWORD done = 0;
    if (!GetOverlappedResult(comm_.Get(), &overlapped, &done, TRUE)) {
      ThrowLastError(kReadFailed);
    }
    bytes_read_ += done;
    return ClampToInt(done);
  }

  // Returns once the driver has taken the bytes or the write time-out has run out; the latter
  // is no error, the count then says how many went out.
  int Write(const void* data, int count) override {
    if (count <= 0) {
      return 0;
    }
    OVERLAPPED overlapped = NewTransfer();
    if (!WriteFile(comm_.Get(), data, static_cast<DWORD>(count), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      ThrowLastError(kWriteFailed);
    }
    DWORD done = 0;
    if (!GetOverlappedResult(comm_.Get(), &overlapped, &done, TRUE) && !TimedOut(GetLastError())) {
      ThrowLastError(kWriteFailed);
    }
    return ClampToInt(done);
  }

  void AbortTransfers() override {
    if (!PurgeComm(comm_.Get(), PURGE_TXABORT | PURGE_RXABORT)) {
      const DWORD error = GetLastError();
      if (win32::MeansDeviceRemoved(error)) {
        throw DeviceGoneError(kPurgeFailed, error);
      }
      throw SerialError(kPurgeFailed, error);
    }
  }

 private:
  bool QueuedBytes(DWORD* queued) const {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(comm_.Get(), &errors, &status)) {
      return false;
    }
    *queued = status.cbInQue;
    return true;
  }

  // Reads and writes run on the UI thread only, one at a time, so they share one event.
  OVERLAPPED NewTransfer() const {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_signal_.Get();
    ResetEvent(io_signal_.Get());
    return overlapped;
  }

  UniqueHandle comm_;
  UniqueHandle interrupt_;  // manual-reset
  UniqueHandle io_signal_;
  LineEventWait line_;
  std::atomic<std::uint64_t> bytes_read_{0};  // written by the UI thread
  std::uint64_t bytes_reported_ = 0;          // watcher thread only
};

UniqueHandle NewEvent() {
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    ThrowLastError(kCreateEventFailed);
  }
  return event;
}

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& device_path, int baud_rate) {
  UniqueHandle comm = win32::OpenDisplayComm(device_path, baud_rate, win32::LineTimeouts());
  UniqueHandle interrupt = NewEvent();
  UniqueHandle io_signal = NewEvent();
  UniqueHandle line_signal = NewEvent();
  auto device = std::make_unique<Win32SerialDevice>(std::move(comm), std::move(interrupt),
                                                    std::move(io_signal), std::move(line_signal));

  // Nothing uses the lines; reading them is the last check that the device works. A port
  // without modem lines (a pseudo-terminal under Wine) answers "not supported": no lines.
  DWORD lines = 0;
  if (!GetCommModemStatus(device->Handle(), &lines)) {
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED) {
      device.reset();
      throw SerialError(kModemStatusFailed, error);
    }
  }
  return device;
}

}  // namespace varnel
