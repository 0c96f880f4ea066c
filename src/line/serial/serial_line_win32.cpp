// A display on \\.\COMn as a ClockLine: the window's open (overlapped, exclusive, the same line
// settings) with time-outs of its own, so that a read can wait for the first byte. A read waits
// for one byte with an overlapped ReadFile, our deadline and the interrupt event, and cancels
// what is left; then it takes what else is queued at once. The first byte ending the wait is
// what times a report's "*" precisely, whatever the driver does with longer reads.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "line/serial_line.h"
#include "serial/serial_error.h"
#include "serial/win32/comm_handle.h"
#include "serial/win32/comm_open.h"
#include "serial/win32/comm_settings.h"
#include "serial/win32/last_error.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using win32::ThrowLastError;
using win32::UniqueHandle;

constexpr int kBaudRate = 9600;
constexpr const char* kCreateEventFailed = "CreateEvent function failed";
// A driver that ends a waiting read early without a byte (or ignores the read time-outs) is
// asked again no sooner than this, so it cannot make a read spin.
constexpr DWORD kRetryPauseMs = 10;

// Windows completes a write that ran out of time as a success with fewer bytes; Wine reports
// it as a failure with a time-out code.
bool TimedOut(DWORD error) { return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT; }

DWORD MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INT_MAX));
}

// A read waits for its first byte (for about 49 days, far beyond any deadline of ours) and
// returns as soon as one has come; writes are bounded as the window's are.
COMMTIMEOUTS WaitingReadTimeouts() {
  COMMTIMEOUTS timeouts = win32::LineTimeouts();
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
  return timeouts;
}

UniqueHandle NewEvent(BOOL manual_reset) {
  UniqueHandle event(CreateEventA(nullptr, manual_reset, FALSE, nullptr));
  if (!event) {
    ThrowLastError(kCreateEventFailed);
  }
  return event;
}

class Win32SerialLine final : public ClockLine {
 public:
  explicit Win32SerialLine(UniqueHandle comm)
      : comm_(std::move(comm)),
        read_signal_(NewEvent(TRUE)),
        write_signal_(NewEvent(TRUE)),
        interrupt_(NewEvent(FALSE)) {}

  ~Win32SerialLine() override {
    // Output is thrown away only when it will not drain: purging at once would cut off a
    // packet just written.
    const DWORD drop_output = DrainOutput() ? 0 : PURGE_TXABORT | PURGE_TXCLEAR;
    PurgeComm(comm_.Get(), drop_output | PURGE_RXABORT | PURGE_RXCLEAR);
  }
  Win32SerialLine(const Win32SerialLine&) = delete;
  Win32SerialLine& operator=(const Win32SerialLine&) = delete;

  HANDLE Handle() const { return comm_.Get(); }

  int Write(const void* data, int count, milliseconds timeout) override {
    if (count <= 0) {
      return 0;
    }
    OVERLAPPED overlapped = Transfer(write_signal_);
    if (!WriteFile(comm_.Get(), data, static_cast<DWORD>(count), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      ThrowLastError(kWriteFailed);
    }
    // The driver's own write time-out (100 ms a byte + 1 s) ends the write too; ours may be
    // shorter.
    if (WaitForSingleObject(write_signal_.Get(), MillisecondsLeft(Clock::now() + timeout)) !=
        WAIT_OBJECT_0) {
      CancelIo(comm_.Get());
    }
    DWORD done = 0;
    if (!GetOverlappedResult(comm_.Get(), &overlapped, &done, TRUE)) {
      const DWORD error = GetLastError();
      if (!TimedOut(error) && error != ERROR_OPERATION_ABORTED) {
        throw SerialError(kWriteFailed, error);
      }
    }
    return static_cast<int>(done);
  }

  ReadResult Read(void* buffer, int capacity, milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    char* bytes = static_cast<char*>(buffer);
    if (capacity <= 0) {
      return {ReadStatus::kTimedOut, 0};
    }
    for (;;) {
      if (WaitForSingleObject(interrupt_.Get(), 0) == WAIT_OBJECT_0) {
        return {ReadStatus::kInterrupted, 0};
      }
      DWORD queued = 0;
      if (!QueuedBytes(&queued)) {
        return {ReadStatus::kGone, 0};
      }
      if (queued > 0) {
        return {ReadStatus::kData, ReadQueued(bytes, capacity, queued)};
      }
      const auto start = Clock::now();
      DWORD got = 0;
      const ReadStatus status = WaitForFirstByte(bytes, deadline, &got);
      if (status != ReadStatus::kTimedOut || got > 0) {
        if (got == 0) {
          return {status, 0};
        }
        DWORD more = 0;
        const int rest = capacity > 1 && QueuedBytes(&more) && more > 0
                             ? ReadQueued(bytes + 1, capacity - 1, more)
                             : 0;
        return {ReadStatus::kData, 1 + rest};
      }
      if (MillisecondsLeft(deadline) == 0) {
        return {ReadStatus::kTimedOut, 0};
      }
      // The driver gave up before our deadline with nothing read.
      if (Clock::now() - start < milliseconds(kRetryPauseMs) &&
          WaitForSingleObject(interrupt_.Get(),
                              std::min(kRetryPauseMs, MillisecondsLeft(deadline))) ==
              WAIT_OBJECT_0) {
        return {ReadStatus::kInterrupted, 0};
      }
    }
  }

  void Interrupt() override { SetEvent(interrupt_.Get()); }

 private:
  // So that a set-clock packet written just before the program ends goes out whole; the purge
  // that follows would throw it away. Bounded: FlushFileBuffers could wait for ever on a line
  // whose far end takes nothing.
  // True once nothing is left to send (or the driver cannot tell).
  bool DrainOutput() {
    const auto deadline = Clock::now() + milliseconds(100);
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(comm_.Get(), &errors, &status) || status.cbOutQue == 0) {
        return true;
      }
      if (Clock::now() >= deadline) {
        return false;
      }
      Sleep(1);
    }
  }

  // One byte, waited for until the deadline or the interrupt. kTimedOut with `*got` 0 also when
  // the driver ended the read early; kData only with a byte.
  ReadStatus WaitForFirstByte(char* byte, Clock::time_point deadline, DWORD* got) {
    OVERLAPPED overlapped = Transfer(read_signal_);
    if (!ReadFile(comm_.Get(), byte, 1, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return FailedRead();
    }
    const HANDLE wake_on[] = {read_signal_.Get(), interrupt_.Get()};
    const DWORD woken = WaitForMultipleObjects(2, wake_on, FALSE, MillisecondsLeft(deadline));
    if (woken != WAIT_OBJECT_0) {
      CancelIo(comm_.Get());
    }
    // The OVERLAPPED and the byte may be let go of only once the driver is done with them; a
    // byte that came in just as the wait ended is kept.
    if (!GetOverlappedResult(comm_.Get(), &overlapped, got, TRUE) &&
        GetLastError() != ERROR_OPERATION_ABORTED) {
      return FailedRead();
    }
    if (woken == WAIT_OBJECT_0 + 1) {
      if (*got > 0) {
        SetEvent(interrupt_.Get());  // still owed to the next read
        return ReadStatus::kData;
      }
      return ReadStatus::kInterrupted;
    }
    if (woken == WAIT_FAILED) {
      return FailedRead();
    }
    return *got > 0 ? ReadStatus::kData : ReadStatus::kTimedOut;
  }

  // A read the system refused: the device has gone when it no longer answers at all.
  ReadStatus FailedRead() {
    const DWORD error = GetLastError();
    DWORD queued = 0;
    if (!QueuedBytes(&queued)) {
      return ReadStatus::kGone;
    }
    throw SerialError(kReadFailed, error);
  }

  int ReadQueued(char* bytes, int capacity, DWORD queued) {
    const DWORD want = std::min<DWORD>(queued, static_cast<DWORD>(capacity));
    OVERLAPPED overlapped = Transfer(read_signal_);
    if (!ReadFile(comm_.Get(), bytes, want, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      ThrowLastError(kReadFailed);
    }
    DWORD done = 0;
    if (!GetOverlappedResult(comm_.Get(), &overlapped, &done, TRUE)) {
      ThrowLastError(kReadFailed);
    }
    return static_cast<int>(done);
  }

  bool QueuedBytes(DWORD* queued) const {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(comm_.Get(), &errors, &status)) {
      return false;
    }
    *queued = status.cbInQue;
    return true;
  }

  static OVERLAPPED Transfer(const UniqueHandle& signal) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = signal.Get();
    ResetEvent(signal.Get());
    return overlapped;
  }

  UniqueHandle comm_;
  UniqueHandle read_signal_;
  UniqueHandle write_signal_;
  UniqueHandle interrupt_;  // auto-reset: one Interrupt() ends one read
};

}  // namespace

std::unique_ptr<ClockLine> OpenSerialLine(const std::string& device_path) {
  // The window's open, step for step.
  UniqueHandle comm = win32::OpenDisplayComm(device_path, kBaudRate, WaitingReadTimeouts());
  auto line = std::make_unique<Win32SerialLine>(std::move(comm));
  // A port without modem lines (a pseudo-terminal under Wine) answers "not supported": no lines.
  DWORD lines = 0;
  if (!GetCommModemStatus(line->Handle(), &lines)) {
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED) {
      throw SerialError(kModemStatusFailed, error);
    }
  }
  return line;
}

}  // namespace varnel
