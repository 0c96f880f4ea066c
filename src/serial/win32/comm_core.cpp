#include "serial/win32/comm_core.h"

#include <algorithm>

#include "clock/deadline_ms.h"
#include "serial/serial_error.h"
#include "serial/win32/comm_settings.h"
#include "serial/win32/last_error.h"

namespace varnel::win32 {

namespace {

constexpr const char* kCreateEventFailed = "CreateEvent function failed";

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

}  // namespace

bool TimedOut(DWORD error) { return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT; }

UniqueHandle NewEvent(BOOL manual_reset) {
  UniqueHandle event(CreateEventA(nullptr, manual_reset, FALSE, nullptr));
  if (!event) {
    ThrowLastError(kCreateEventFailed);
  }
  return event;
}

CommCore::CommCore(const std::string& device_path, int baud_rate, COMMTIMEOUTS timeouts,
                   Interrupts interrupts)
    : comm_(OpenDisplayComm(device_path, baud_rate, timeouts)),
      interrupt_(NewEvent(interrupts == Interrupts::kStaySet ? TRUE : FALSE)),
      read_signal_(NewEvent(TRUE)),
      write_signal_(NewEvent(TRUE)) {
  DWORD lines = 0;
  if (!GetCommModemStatus(comm_.Get(), &lines)) {
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED) {
      throw SerialError(kModemStatusFailed, error);
    }
  }
}

bool CommCore::QueuedBytes(DWORD* queued) const {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(comm_.Get(), &errors, &status)) {
    return false;
  }
  *queued = status.cbInQue;
  return true;
}

int CommCore::ReadQueued(void* buffer, int capacity, DWORD queued) {
  const DWORD want = std::min<DWORD>(queued, static_cast<DWORD>(capacity));
  OVERLAPPED overlapped = Transfer(read_signal_);
  if (!ReadFile(comm_.Get(), buffer, want, nullptr, &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    ThrowLastError(kReadFailed);
  }
  DWORD done = 0;
  if (!GetOverlappedResult(comm_.Get(), &overlapped, &done, TRUE)) {
    ThrowLastError(kReadFailed);
  }
  return static_cast<int>(done);
}

CommCore::Waited CommCore::ReadFirstByte(char* byte,
                                         std::chrono::steady_clock::time_point deadline) {
  OVERLAPPED overlapped = Transfer(read_signal_);
  if (!ReadFile(comm_.Get(), byte, 1, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
    return FailedRead();
  }
  const HANDLE wake_on[] = {read_signal_.Get(), interrupt_.Get()};
  const DWORD woken =
      WaitForMultipleObjects(2, wake_on, FALSE, static_cast<DWORD>(MillisecondsUntil(deadline)));
  if (woken != WAIT_OBJECT_0) {
    CancelIo(comm_.Get());
  }
  // The OVERLAPPED and the byte may be let go of only once the driver is done with them.
  DWORD got = 0;
  if (!GetOverlappedResult(comm_.Get(), &overlapped, &got, TRUE) &&
      GetLastError() != ERROR_OPERATION_ABORTED) {
    return FailedRead();
  }
  if (woken == WAIT_OBJECT_0 + 1) {
    if (got > 0) {
      Interrupt();  // still owed to the next wait
      return Waited::kByte;
    }
    return Waited::kInterrupted;
  }
  if (woken == WAIT_FAILED) {
    return FailedRead();
  }
  return got > 0 ? Waited::kByte : Waited::kTimedOut;
}

// A read the system refused: the device has gone when it no longer answers at all.
CommCore::Waited CommCore::FailedRead() const {
  const DWORD error = GetLastError();
  DWORD queued = 0;
  if (!QueuedBytes(&queued)) {
    return Waited::kGone;
  }
  throw SerialError(kReadFailed, error);
}

int CommCore::Write(const void* data, int count, DWORD wait_ms) {
  if (count <= 0) {
    return 0;
  }
  OVERLAPPED overlapped = Transfer(write_signal_);
  if (!WriteFile(comm_.Get(), data, static_cast<DWORD>(count), nullptr, &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    ThrowLastError(kWriteFailed);
  }
  // The driver's own write time-out (100 ms a byte + 1 s) ends the write too; the caller's may
  // be shorter.
  const bool cancelled =
      wait_ms != INFINITE && WaitForSingleObject(write_signal_.Get(), wait_ms) != WAIT_OBJECT_0;
  if (cancelled) {
    CancelIo(comm_.Get());
  }
  DWORD done = 0;
  if (!GetOverlappedResult(comm_.Get(), &overlapped, &done, TRUE)) {
    const DWORD error = GetLastError();
    if (!TimedOut(error) && !(cancelled && error == ERROR_OPERATION_ABORTED)) {
      throw SerialError(kWriteFailed, error);
    }
  }
  return static_cast<int>(std::min<DWORD>(done, static_cast<DWORD>(count)));
}

bool CommCore::DrainOutput(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(comm_.Get(), &errors, &status) || status.cbOutQue == 0) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Sleep(1);
  }
}

OVERLAPPED CommCore::Transfer(const UniqueHandle& signal) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = signal.Get();
  ResetEvent(signal.Get());
  return overlapped;
}

}  // namespace varnel::win32
