// The serial device on Linux: the terminal core, watched for the window's port.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/posix/errno_to_win.h"
#include "serial/posix/exclusive_tty.h"
#include "serial/posix/tty_core.h"
#include "serial/serial_device.h"
#include "serial/serial_error.h"
#include "serial/write_timeout.h"

namespace varnel {

namespace {

// While the UI has left bytes unread, the watcher looks again this often for new ones instead
// of waking on the bytes it has already reported.
constexpr int kRecheckMs = 20;

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice() = default;
  // So that the close does not wait for queued output to drain.
  ~PosixSerialDevice() override { tty_.DiscardQueues(TtyCore::Unsent::kDiscard); }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // All or nothing: when this throws, the destructor gives everything back.
  void Open(const std::string& path, int baud_rate) { tty_.Open(path, baud_rate); }

  WaitResult WaitForInput() override {
    for (;;) {
      // Everything that has arrived so far is what the UI read plus what is waiting. Read first:
      // a UI read in between makes this an underestimate, which the next look corrects; an
      // overestimate would report the same bytes twice.
      const std::uint64_t read_before = bytes_read_.load();
      int waiting = 0;
      if (!tty_.QueuedBytes(&waiting)) {
        return Gone();  // EIO once the device has hung up
      }
      const std::uint64_t arrived = read_before + static_cast<std::uint64_t>(waiting);
      if (waiting > 0 && arrived > bytes_reported_) {
        bytes_reported_ = arrived;
        return WaitResult::kInput;
      }
      // Nothing waiting: sleep until something is readable. Bytes waiting that were reported
      // already: poll() would report them again at once, so ask only for hang-ups (always
      // reported) and look again shortly.
      switch (tty_.Wait(waiting == 0, waiting > 0 ? kRecheckMs : -1)) {
        case TtyCore::Wake::kTimedOut:
          continue;
        case TtyCore::Wake::kInterrupted:
          return WaitResult::kInterrupted;
        case TtyCore::Wake::kGone:
          return Gone();
        case TtyCore::Wake::kFailed:
          return WaitResult::kGone;
        case TtyCore::Wake::kReadable:
          break;
      }
      // Readable yet nothing to read, and the UI did not take it: end of file, the device has
      // gone. Going round again would spin.
      int now_waiting = 0;
      if (!tty_.QueuedBytes(&now_waiting) ||
          (now_waiting == 0 && bytes_read_.load() == read_before)) {
        return Gone();
      }
    }
  }

  // Stays set: nothing takes the wake-up back, the device is on its way to being closed.
  void Interrupt() noexcept override { tty_.Interrupt(); }

  void StopListening() noexcept override { tty_.DiscardQueues(TtyCore::Unsent::kDiscard); }

  int InputCount() override {
    FailIfGone(kInputCountFailed);
    int waiting = 0;
    if (!tty_.QueuedBytes(&waiting)) {
      FailWithErrno(kInputCountFailed, errno);
    }
    return waiting;
  }

  int Read(void* buffer, int count) override {
    if (gone_) {
      return 0;  // what a terminal that has hung up gives
    }
    const ssize_t got = tty_.ReadNow(buffer, count);
    if (got >= 0) {
      bytes_read_ += static_cast<std::uint64_t>(got);
      return static_cast<int>(got);
    }
    if (errno != EAGAIN) {
      FailWithErrno(kReadFailed, errno);
    }
    return 0;
  }

  // A byte counts as written once the driver has taken it; the time-out only runs while the
  // driver's queue is full (for instance while the far end holds the line with flow control on
  // its side, or a pseudo-terminal peer reads nothing).
  int Write(const void* data, int count) override {
    FailIfGone(kWriteFailed);
    return tty_.Write(
        data, count,
        std::chrono::steady_clock::now() + WriteTimeoutFor(static_cast<std::size_t>(count)));
  }

  void AbortTransfers() override {
    // Reads and writes here are synchronous on the UI thread, so none can be in progress when
    // Close runs: there is nothing to abort. The queues are discarded only as the watcher ends
    // (StopListening), so a hand-over that Close serves still finds the bytes it announced.
  }

 private:
  // Watcher thread, once the device has hung up: the window keeps the port open until Close, but
  // the device itself is let go of at once.
  WaitResult Gone() {
    if (tty_.LetGoOfDeadDevice()) {
      gone_ = true;
    }
    return WaitResult::kGone;
  }

  // What the dead device answered (EIO), whether it is still held or not.
  void FailIfGone(const char* step) const {
    if (gone_) {
      FailWithErrno(step, EIO);
    }
  }

  TtyCore tty_;
  std::atomic<std::uint64_t> bytes_read_{0};  // added to by the UI thread's reads
  std::uint64_t bytes_reported_ = 0;          // watcher thread only
  std::atomic<bool> gone_{false};             // set by the watcher on a hang-up
};

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& device_path, int baud_rate) {
  auto device = std::make_unique<PosixSerialDevice>();
  device->Open(device_path, baud_rate);
  return device;
}

bool ProbeSerialDevice(const std::string& device_path) {
  ExclusiveTty tty;
  return tty.Acquire(device_path) == 0;
}

}  // namespace varnel
