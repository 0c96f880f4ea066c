// The serial device on Linux: a terminal opened exclusively and non-blocking, watched with poll().
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/posix/errno_to_win.h"
#include "serial/posix/exclusive_tty.h"
#include "serial/posix/tty_steps.h"
#include "serial/serial_device.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

// While the UI has left bytes unread, the watcher looks again this often for new ones instead
// of waking on the bytes it has already reported.
constexpr int kRecheckMs = 20;

constexpr std::chrono::milliseconds kWritePerByte{100};
constexpr std::chrono::milliseconds kWriteConstant{1000};

[[noreturn]] void Fail(const char* step, int error_number) {
  throw SerialError(step, ErrnoToWinError(error_number));
}

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice() = default;
  ~PosixSerialDevice() override {
    if (tty_.Fd() >= 0) {
      tcflush(tty_.Fd(), TCIOFLUSH);  // so close() does not wait for queued output to drain
    }
    for (const int fd : wake_) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // All or nothing: when this throws, the destructor gives everything back.
  void Open(const std::string& path, int baud_rate) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      Fail(kOpenFailed, errno);
    }
    OpenDisplayTty(tty_, path, baud_rate);
  }

  WaitResult WaitForInput() override {
    const int fd = tty_.Fd();
    for (;;) {
      // Everything that has arrived so far is what the UI read plus what is waiting. Read first:
      // a UI read in between makes this an underestimate, which the next look corrects; an
      // overestimate would report the same bytes twice.
      const std::uint64_t read_before = bytes_read_.load();
      int waiting = 0;
      if (ioctl(fd, FIONREAD, &waiting) != 0) {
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
      pollfd fds[2] = {{fd, static_cast<short>(waiting > 0 ? 0 : POLLIN), 0},
                       {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, waiting > 0 ? kRecheckMs : -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return WaitResult::kGone;
      }
      if (fds[1].revents != 0) {
        return WaitResult::kInterrupted;
      }
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return Gone();
      }
      if ((fds[0].revents & POLLIN) != 0) {
        // Readable yet nothing to read, and the UI did not take it: end of file, the device
        // has gone. Going round again would spin.
        int now_waiting = 0;
        if (ioctl(fd, FIONREAD, &now_waiting) != 0 ||
            (now_waiting == 0 && bytes_read_.load() == read_before)) {
          return Gone();
        }
      }
    }
  }

  void Interrupt() noexcept override {
    const char wake = 1;
    // A full pipe means a wake-up is pending already.
    const ssize_t written = write(wake_[1], &wake, 1);
    static_cast<void>(written);
  }

  void StopListening() noexcept override { tcflush(tty_.Fd(), TCIOFLUSH); }

  int InputCount() override {
    FailIfGone(kInputCountFailed);
    int waiting = 0;
    if (ioctl(tty_.Fd(), FIONREAD, &waiting) != 0) {
      Fail(kInputCountFailed, errno);
    }
    return waiting;
  }

  int Read(void* buffer, int count) override {
    if (gone_) {
      return 0;  // what a terminal that has hung up gives
    }
    for (;;) {
      const ssize_t got = read(tty_.Fd(), buffer, static_cast<std::size_t>(count));
      if (got >= 0) {
        bytes_read_ += static_cast<std::uint64_t>(got);
        return static_cast<int>(got);
      }
      if (errno == EAGAIN) {
        return 0;
      }
      if (errno != EINTR) {
        Fail(kReadFailed, errno);
      }
    }
  }

  // A byte counts as written once the driver has taken it; the time-out only runs while the
  // driver's queue is full (for instance while the far end holds the line with flow control on
  // its side, or a pseudo-terminal peer reads nothing).
  int Write(const void* data, int count) override {
    FailIfGone(kWriteFailed);
    return WriteUntil(tty_.Fd(), data, count,
                      std::chrono::steady_clock::now() + kWritePerByte * count + kWriteConstant);
  }

  void AbortTransfers() override {
    // Reads and writes here are synchronous on the UI thread, so none can be in progress when
    // Close runs: there is nothing to abort. The queues are discarded only as the watcher ends
    // (StopListening), so a hand-over that Close serves still finds the bytes it announced.
  }

 private:
  // Watcher thread, once the device has hung up: lets go of it at once, so that an adapter
  // plugged in again comes back under its old name, while the window keeps the port open until
  // Close. The descriptor's number stays taken by one that refuses everything, so a UI-thread
  // call under way meanwhile can never reach a file opened later under that number.
  WaitResult Gone() {
    const int placeholder = open("/", O_PATH | O_CLOEXEC);
    if (placeholder >= 0) {
      gone_ = true;
      dup3(placeholder, tty_.Fd(), O_CLOEXEC);
      close(placeholder);
    }
    return WaitResult::kGone;
  }

  // What the dead device answered (EIO), whether it is still held or not.
  void FailIfGone(const char* step) const {
    if (gone_) {
      Fail(step, EIO);
    }
  }

  ExclusiveTty tty_;
  int wake_[2] = {-1, -1};                    // Interrupt() writes, WaitForInput() polls; stays set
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
