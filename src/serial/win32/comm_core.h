// One display's \\.\COMn held open on Windows: what the window's port and the command line's
// serial line both need of it. The exclusive overlapped open with the display's queues and line
// settings, an interrupt event made once, timed writes, reads of what is queued, a read that
// waits for one byte until a deadline or the interrupt, the queue count and the close. Each step
// that fails throws SerialError with the window's text for it and the system's code.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "serial/win32/comm_handle.h"

namespace varnel::win32 {

class CommCore {
 public:
  // How an Interrupt() is taken back: never (it stays set, the device is on its way to being
  // closed), or by the one wait that it ends.
  enum class Interrupts { kStaySet, kOnePerWait };
  enum class Waited { kByte, kInterrupted, kTimedOut, kGone };

  // Opens `device_path` with the display's settings at `baud_rate` and `timeouts`, then reads the
  // modem lines as the last check that the device works (a port without them, a pseudo-terminal
  // under Wine, answers "not supported": no lines). All or nothing.
  CommCore(const std::string& device_path, int baud_rate, COMMTIMEOUTS timeouts,
           Interrupts interrupts);
  CommCore(const CommCore&) = delete;
  CommCore& operator=(const CommCore&) = delete;
  ~CommCore() = default;

  HANDLE Comm() const { return comm_.Get(); }
  HANDLE InterruptEvent() const { return interrupt_.Get(); }

  // The bytes received and not read yet; false when the device no longer answers.
  bool QueuedBytes(DWORD* queued) const;

  // Reads up to `capacity` of the `queued` bytes waiting, which returns at once.
  // "ReadFile function failed".
  int ReadQueued(void* buffer, int capacity, DWORD queued);

  // Waits for one byte until `deadline` or the interrupt (needs time-outs that let a read wait),
  // cancelling what is left; a byte that came in just as the wait ended is kept. kTimedOut also
  // when the driver ended the read early.
  Waited ReadFirstByte(char* byte, std::chrono::steady_clock::time_point deadline);

  // Returns once the driver has taken the bytes, its write time-out has run out or `wait_ms` has
  // passed; the last two are no error, the count then says how many went out.
  // "WriteFile function failed".
  int Write(const void* data, int count, DWORD wait_ms);

  bool Interrupted() const { return WaitForSingleObject(interrupt_.Get(), 0) == WAIT_OBJECT_0; }
  void Interrupt() const { SetEvent(interrupt_.Get()); }

  // Lets queued output drain for up to `limit` (FlushFileBuffers could wait for ever on a line
  // whose far end takes nothing); true once nothing is left to send or the driver cannot tell.
  bool DrainOutput(std::chrono::milliseconds limit) const;

 private:
  static OVERLAPPED Transfer(const UniqueHandle& signal);
  Waited FailedRead() const;

  UniqueHandle comm_;
  UniqueHandle interrupt_;
  UniqueHandle read_signal_;  // manual-reset, like write_signal_
  UniqueHandle write_signal_;
};

// A write that ran out of time: Windows completes it as a success with fewer bytes, Wine as a
// failure with one of these codes, the count of bytes that went out still filled in.
bool TimedOut(DWORD error);

// A manual-reset or auto-reset event. "CreateEvent function failed".
UniqueHandle NewEvent(BOOL manual_reset);

}  // namespace varnel::win32
