// A display on a Linux terminal as a ClockLine: the window's exclusive open and line settings,
// then plain poll() waits with a deadline, and a pipe that Interrupt() writes to (write() is
// safe in a signal handler, so Ctrl+C can end a wait).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "line/serial_line.h"
#include "serial/posix/errno_to_win.h"
#include "serial/posix/exclusive_tty.h"
#include "serial/posix/tty_steps.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kBaudRate = 9600;
// One character at 9600 baud 8N1 (10 bits) takes 1.04 ms; the close waits for bytes still in
// the driver's queue for that long each, plus this.
constexpr milliseconds kDrainMargin{100};

[[noreturn]] void Fail(const char* step, int error_number) {
  throw SerialError(step, ErrnoToWinError(error_number));
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

class PosixSerialLine final : public ClockLine {
 public:
  PosixSerialLine() = default;
  ~PosixSerialLine() override {
    if (tty_.Fd() >= 0) {
      // Output is thrown away only when it will not drain: flushing it at once would cut off a
      // packet just written (on a pseudo-terminal even the bytes the far end has not read
      // yet), and close() would wait up to half a minute for output that cannot go.
      if (!DrainOutput()) {
        tcflush(tty_.Fd(), TCOFLUSH);
      }
      tcflush(tty_.Fd(), TCIFLUSH);
    }
    for (const int fd : wake_) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // The window's open, step for step; all or nothing (the destructor gives back what was taken).
  void Open(const std::string& path) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      Fail(kOpenFailed, errno);
    }
    OpenDisplayTty(tty_, path, kBaudRate);
  }

  int Write(const void* data, int count, milliseconds timeout) override {
    return WriteUntil(tty_.Fd(), data, count, Clock::now() + timeout);
  }

  ReadResult Read(void* buffer, int capacity, milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      pollfd fds[2] = {{tty_.Fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int ready = poll(fds, 2, MillisecondsLeft(deadline));
      if (ready < 0) {
        if (errno == EINTR) {
          continue;
        }
        Fail(kReadFailed, errno);
      }
      if (fds[1].revents != 0) {
        ConsumeWakes();
        return {ReadStatus::kInterrupted, 0};
      }
      if (ready == 0) {
        return {ReadStatus::kTimedOut, 0};
      }
      if ((fds[0].revents & POLLIN) == 0) {
        return {ReadStatus::kGone, 0};  // POLLHUP, POLLERR or POLLNVAL alone: unplugged
      }
      const ssize_t got = read(tty_.Fd(), buffer, static_cast<std::size_t>(capacity));
      if (got > 0) {
        return {ReadStatus::kData, static_cast<int>(got)};
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      }
      // End of file or EIO after "readable": the device has gone. Going round again would spin.
      return {ReadStatus::kGone, 0};
    }
  }

  void Interrupt() override {
    const char wake = 1;
    // A full pipe means a wake-up is pending already.
    const ssize_t written = write(wake_[1], &wake, 1);
    static_cast<void>(written);
  }

 private:
  void ConsumeWakes() {
    char sink[64];
    while (read(wake_[0], sink, sizeof sink) > 0) {
    }
  }

  // So that a set-clock packet written just before the program ends still goes out whole; the
  // flush that follows would throw it away. Bounded: an adapter that stopped sending must not
  // hold the program.
  // True once nothing is left to send (or the driver cannot tell).
  bool DrainOutput() {
    int queued = 0;
    if (ioctl(tty_.Fd(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
      return true;
    }
    const auto deadline = Clock::now() + std::chrono::microseconds(1042) * queued + kDrainMargin;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
      if (ioctl(tty_.Fd(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
        return true;
      }
    }
    return false;
  }

  ExclusiveTty tty_;
  int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<ClockLine> OpenSerialLine(const std::string& device_path) {
  auto line = std::make_unique<PosixSerialLine>();
  line->Open(device_path);
  return line;
}

}  // namespace varnel
