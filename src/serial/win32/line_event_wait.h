// The watcher thread's wait for something to happen on the line. Drivers differ in the line
// events they can wait for. Wine on a pseudo-terminal, for one, refuses the modem-line kinds and
// ends every other wait within milliseconds as "aborted" although the device is fine. So the
// wait steps down to fewer kinds of event and, when the driver cannot wait at all, polls. Either
// way a wake only means "look at the input queue": its count decides, never the event itself.
#pragma once

#include <windows.h>

#include "serial/win32/comm_handle.h"

namespace varnel::win32 {

class LineEventWait {
 public:
  enum class Wake {
    kLookAtQueue,  // an event came, the driver changed its mind, or a poll interval passed
    kInterrupted,  // the interrupt event is set
    kGone,         // the device no longer answers
  };

  // `comm` stays the caller's and must outlive this; `signal` is a manual-reset event of its
  // own. Asks the driver for every kind of line event, or for the most it takes.
  LineEventWait(HANDLE comm, UniqueHandle signal);
  ~LineEventWait() { Stop(); }
  LineEventWait(const LineEventWait&) = delete;
  LineEventWait& operator=(const LineEventWait&) = delete;

  // Watcher thread only (Windows cancels overlapped I/O when the thread that started it ends).
  // Blocks until a line event, `interrupt` or a poll interval; nothing is left pending after it.
  Wake Await(HANDLE interrupt);

  // Stops listening for line events. Idempotent.
  void Stop() noexcept;

 private:
  void SelectWidestMask(int from_step);
  Wake EventOrFallBack();
  Wake StepDown();
  void CancelPendingWait() noexcept;
  bool DeviceAnswers() const;

  HANDLE comm_;
  UniqueHandle signal_;
  // Written by the driver while a wait is pending, so it lives as long as this object.
  OVERLAPPED overlapped_{};
  DWORD events_ = 0;
  bool pending_ = false;
  int mask_step_ = 0;
  bool polling_ = false;
  bool stopped_ = false;
};

}  // namespace varnel::win32
