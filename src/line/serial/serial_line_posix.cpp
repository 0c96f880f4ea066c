// A display on a Linux terminal as a ClockLine: the terminal core (the window's exclusive open and
// line settings) with reads that wait for a deadline or Interrupt().
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "clock/deadline_ms.h"
#include "line/serial_line.h"
#include "serial/display_baud_rate.h"
#include "serial/posix/errno_to_win.h"
#include "serial/posix/tty_core.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

class PosixSerialLine final : public ClockLine {
 public:
  PosixSerialLine() = default;
  // So that a set-clock packet written just before the program ends still goes out whole.
  ~PosixSerialLine() override { tty_.DiscardQueues(TtyCore::Unsent::kLetDrain); }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // All or nothing (the destructor gives back what was taken).
  void Open(const std::string& path) { tty_.Open(path, kDisplayBaudRate); }

  int Write(const void* data, int count, std::chrono::milliseconds timeout) override {
    return tty_.Write(data, count, Clock::now() + timeout);
  }

  ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    if (timeout.count() <= 0) {
      // A caller that waits on the descriptor itself reads when it is ready: no poll before.
      // Nothing read says nothing (the terminal returns at once when empty): the poll below
      // tells a hang-up from an empty queue.
      const ssize_t got = tty_.ReadNow(buffer, capacity);
      if (got > 0) {
        return {ReadStatus::kData, static_cast<int>(got)};
      }
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      switch (tty_.Wait(true, MillisecondsUntil(deadline))) {
        case TtyCore::Wake::kInterrupted:
          tty_.ConsumeInterrupts();
          return {ReadStatus::kInterrupted, 0};
        case TtyCore::Wake::kTimedOut:
          if (MillisecondsUntil(deadline) > 0) {
            continue;  // a signal cut the wait short
          }
          return {ReadStatus::kTimedOut, 0};
        case TtyCore::Wake::kGone:
          return {ReadStatus::kGone, 0};  // hung up or failed: unplugged
        case TtyCore::Wake::kFailed:
          FailWithErrno(kReadFailed, errno);
        case TtyCore::Wake::kReadable:
          break;
      }
      const ssize_t got = tty_.ReadNow(buffer, capacity);
      if (got > 0) {
        return {ReadStatus::kData, static_cast<int>(got)};
      }
      if (got < 0 && errno == EAGAIN) {
        continue;
      }
      // End of file or EIO after "readable": the device has gone. Going round again would spin.
      return {ReadStatus::kGone, 0};
    }
  }

  void Interrupt() override { tty_.Interrupt(); }
  int WaitHandle() const override { return tty_.Fd(); }

 private:
  TtyCore tty_;
};

}  // namespace

std::unique_ptr<ClockLine> OpenSerialLine(const std::string& device_path) {
  auto line = std::make_unique<PosixSerialLine>();
  line->Open(device_path);
  return line;
}

}  // namespace varnel
