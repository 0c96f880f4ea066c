// A display on \\.\COMn as a ClockLine: the Windows core (the window's open: overlapped,
// exclusive, the same line settings) with time-outs of its own, so that a read can wait for the
// first byte. A read waits for one byte until our deadline or the interrupt, then takes what else
// is queued at once. The first byte ending the wait is what times a report's "*" precisely,
// whatever the driver does with longer reads.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "clock/deadline_ms.h"
#include "line/serial_line.h"
#include "serial/display_baud_rate.h"
#include "serial/win32/comm_core.h"
#include "serial/win32/comm_settings.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using win32::CommCore;

// A driver that ends a waiting read early without a byte (or ignores the read time-outs) is
// asked again no sooner than this, so it cannot make a read spin.
constexpr DWORD kRetryPauseMs = 10;
// How long a close lets a packet just written drain before the purge.
constexpr milliseconds kDrainLimit{100};

// A read waits for its first byte (for about 49 days, far beyond any deadline of ours) and
// returns as soon as one has come; writes are bounded as the window's are.
COMMTIMEOUTS WaitingReadTimeouts() {
  COMMTIMEOUTS timeouts = win32::LineTimeouts();
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
  return timeouts;
}

class Win32SerialLine final : public ClockLine {
 public:
  explicit Win32SerialLine(const std::string& device_path)
      : comm_(device_path, kDisplayBaudRate, WaitingReadTimeouts(),
              CommCore::Interrupts::kOnePerWait) {}

  ~Win32SerialLine() override {
    // Output is thrown away only when it will not drain: purging at once would cut off a
    // packet just written.
    const DWORD drop_output = comm_.DrainOutput(kDrainLimit) ? 0 : PURGE_TXABORT | PURGE_TXCLEAR;
    PurgeComm(comm_.Comm(), drop_output | PURGE_RXABORT | PURGE_RXCLEAR);
  }
  Win32SerialLine(const Win32SerialLine&) = delete;
  Win32SerialLine& operator=(const Win32SerialLine&) = delete;

  int Write(const void* data, int count, milliseconds timeout) override {
    return comm_.Write(data, count, static_cast<DWORD>(MillisecondsUntil(Clock::now() + timeout)));
  }

  ReadResult Read(void* buffer, int capacity, milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    char* bytes = static_cast<char*>(buffer);
    if (capacity <= 0) {
      return {ReadStatus::kTimedOut, 0};
    }
    for (;;) {
      if (comm_.Interrupted()) {
        return {ReadStatus::kInterrupted, 0};
      }
      DWORD queued = 0;
      if (!comm_.QueuedBytes(&queued)) {
        return {ReadStatus::kGone, 0};
      }
      if (queued > 0) {
        return {ReadStatus::kData, comm_.ReadQueued(bytes, capacity, queued)};
      }
      const auto start = Clock::now();
      switch (comm_.ReadFirstByte(bytes, deadline)) {
        case CommCore::Waited::kByte: {
          DWORD more = 0;
          const int rest = capacity > 1 && comm_.QueuedBytes(&more) && more > 0
                               ? comm_.ReadQueued(bytes + 1, capacity - 1, more)
                               : 0;
          return {ReadStatus::kData, 1 + rest};
        }
        case CommCore::Waited::kInterrupted:
          return {ReadStatus::kInterrupted, 0};
        case CommCore::Waited::kGone:
          return {ReadStatus::kGone, 0};
        case CommCore::Waited::kTimedOut:
          break;
      }
      if (MillisecondsUntil(deadline) == 0) {
        return {ReadStatus::kTimedOut, 0};
      }
      // The driver gave up before our deadline with nothing read.
      if (Clock::now() - start < milliseconds(kRetryPauseMs) &&
          WaitForSingleObject(comm_.InterruptEvent(),
                              std::min<DWORD>(kRetryPauseMs, MillisecondsUntil(deadline))) ==
              WAIT_OBJECT_0) {
        return {ReadStatus::kInterrupted, 0};
      }
    }
  }

  void Interrupt() override { comm_.Interrupt(); }

 private:
  CommCore comm_;
};

}  // namespace

std::unique_ptr<ClockLine> OpenSerialLine(const std::string& device_path) {
  return std::make_unique<Win32SerialLine>(device_path);
}

}  // namespace varnel
