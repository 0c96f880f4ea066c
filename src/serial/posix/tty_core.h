// One display terminal held open on Linux: what the window's port and the command line's serial
// line both need of it. The exclusive open (the settings found are given back on close), a wake
// pipe made once that Interrupt() writes to (write() is safe in a signal handler, so Ctrl+C can
// end a wait), waits that a time-out or Interrupt() ends, timed writes, the input count and the
// close. Each step that fails throws SerialError with the window's text for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "serial/posix/exclusive_tty.h"

namespace varnel {

class TtyCore {
 public:
  enum class Wake {
    kReadable,     // input is waiting (or end of file, which a read then shows)
    kInterrupted,  // Interrupt() was called and not yet consumed
    kTimedOut,     // the time ran out, or a signal cut the wait short: look again
    kGone,         // hung up, failed or unplugged
    kFailed,       // poll() itself failed; errno says why
  };
  // What happens to bytes still queued for sending when the terminal is closed.
  enum class Unsent { kDiscard, kLetDrain };

  TtyCore() = default;
  ~TtyCore();
  TtyCore(const TtyCore&) = delete;
  TtyCore& operator=(const TtyCore&) = delete;

  // Acquires `path` and gives it the display's settings (raw 8N1 at `baud_rate`, no flow control,
  // DTR and RTS off). All or nothing: what was taken is given back as the error leaves.
  void Open(const std::string& path, int baud_rate);

  // Waits up to `timeout_ms` (-1: no limit) for input, a hang-up or Interrupt(). Without
  // `for_input` only a hang-up or Interrupt() ends the wait early: bytes already seen would end
  // it at once.
  Wake Wait(bool for_input, int timeout_ms) const;

  // One read() of what is waiting, never blocking, retried when a signal cuts it short: read()'s
  // own result (0 at end of file; -1 with errno, EAGAIN when nothing is waiting).
  ssize_t ReadNow(void* buffer, int count) const;

  // Hands `count` bytes to the driver, waiting for room until `deadline`; returns how many it
  // took. A byte counts as written once the driver has it. "WriteFile function failed".
  int Write(const void* data, int count, std::chrono::steady_clock::time_point deadline) const;

  // The bytes received and not read yet; false once the device has gone (EIO after a hang-up),
  // with errno set.
  bool QueuedBytes(int* waiting) const;

  // The terminal's descriptor, for a caller that waits on many at once.
  int Fd() const { return tty_.Fd(); }

  void Interrupt() const noexcept;
  // Takes back every Interrupt() so far, so that the next wait blocks again.
  void ConsumeInterrupts() const noexcept;

  // Empties both queues now, or the input queue only after letting the output drain for as long
  // as the queued bytes take at 9600 baud (bounded: an adapter that stopped sending must not
  // hold the program). Leaves the terminal open; the destructor closes it.
  void DiscardQueues(Unsent unsent) const noexcept;

  // Once the device has hung up: lets go of it at once, so that an adapter plugged in again
  // comes back under its old name, while the descriptor's number stays taken by one that refuses
  // everything, so that a call under way on another thread can never reach a file opened later
  // under that number. False when no stand-in could be made (the device is then kept).
  bool LetGoOfDeadDevice() const noexcept;

 private:
  bool DrainOutput() const;

  ExclusiveTty tty_;
  int wake_[2] = {-1, -1};
};

}  // namespace varnel
