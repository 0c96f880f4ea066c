#include "serial/posix/tty_core.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <thread>

#include "clock/deadline_ms.h"
#include "serial/posix/errno_to_win.h"
#include "serial/posix/line_settings.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

// One character at 9600 baud 8N1 (10 bits) takes 1.04 ms; a close lets the bytes still queued
// drain for that long each, plus this.
constexpr std::chrono::microseconds kCharacterTime{1042};
constexpr std::chrono::milliseconds kDrainMargin{100};

}  // namespace

TtyCore::~TtyCore() {
  for (const int fd : wake_) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

void TtyCore::Open(const std::string& path, int baud_rate) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    FailWithErrno(kOpenFailed, errno);
  }
  if (const int error_number = tty_.Acquire(path)) {
    FailWithErrno(kOpenFailed, error_number);
  }
  const int fd = tty_.Fd();
  // The kernel raised DTR and RTS as it opened the device; drop them at once.
  ClearDtrAndRts(fd);
  // Linux sizes the driver's queues itself: there is nothing to ask for them here.
  ApplyLineSettings(fd, baud_rate);
  // Some drivers raise the lines again when the speed changes from 0.
  ClearDtrAndRts(fd);
  CheckModemStatus(fd);
}

TtyCore::Wake TtyCore::Wait(bool for_input, int timeout_ms) const {
  pollfd fds[2] = {{tty_.Fd(), static_cast<short>(for_input ? POLLIN : 0), 0},
                   {wake_[0], POLLIN, 0}};
  const int ready = poll(fds, 2, timeout_ms);
  if (ready < 0) {
    return errno == EINTR ? Wake::kTimedOut : Wake::kFailed;
  }
  if (fds[1].revents != 0) {
    return Wake::kInterrupted;
  }
  if (ready == 0) {
    return Wake::kTimedOut;
  }
  // Readable wins over a hang-up that comes with it: what arrived before is still to be had.
  return (fds[0].revents & POLLIN) != 0 ? Wake::kReadable : Wake::kGone;
}

ssize_t TtyCore::ReadNow(void* buffer, int count) const {
  for (;;) {
    const ssize_t got = read(tty_.Fd(), buffer, static_cast<std::size_t>(count));
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

int TtyCore::Write(const void* data, int count,
                   std::chrono::steady_clock::time_point deadline) const {
  const int fd = tty_.Fd();
  const char* bytes = static_cast<const char*>(data);
  int done = 0;
  while (done < count) {
    const ssize_t written = write(fd, bytes + done, static_cast<std::size_t>(count - done));
    if (written > 0) {
      done += static_cast<int>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno != EAGAIN) {
      FailWithErrno(kWriteFailed, errno);
    }
    const int left = MillisecondsUntil(deadline);
    if (left <= 0) {
      break;  // timed out: report what went out
    }
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, left);
    if (ready < 0 && errno != EINTR) {
      FailWithErrno(kWriteFailed, errno);
    }
    if (ready > 0 && (out.revents & POLLOUT) == 0) {
      FailWithErrno(kWriteFailed, EIO);  // hung up or failed: the write's outcome cannot be had
    }
  }
  return done;
}

bool TtyCore::QueuedBytes(int* waiting) const {
  *waiting = 0;
  return ioctl(tty_.Fd(), FIONREAD, waiting) == 0;
}

void TtyCore::Interrupt() const noexcept {
  const char wake = 1;
  // A full pipe means a wake-up is pending already.
  const ssize_t written = write(wake_[1], &wake, 1);
  static_cast<void>(written);
}

void TtyCore::ConsumeInterrupts() const noexcept {
  char sink[64];
  while (read(wake_[0], sink, sizeof sink) > 0) {
  }
}

void TtyCore::DiscardQueues(Unsent unsent) const noexcept {
  const int fd = tty_.Fd();
  if (fd < 0) {
    return;
  }
  // Output is thrown away at once only when asked, or when it will not drain: flushing it would
  // cut off a packet just written (on a pseudo-terminal even the bytes the far end has not read
  // yet), and close() would wait up to half a minute for output that cannot go.
  if (unsent == Unsent::kLetDrain && DrainOutput()) {
    tcflush(fd, TCIFLUSH);
  } else {
    tcflush(fd, TCIOFLUSH);
  }
}

// True once nothing is left to send (or the driver cannot tell).
bool TtyCore::DrainOutput() const {
  int queued = 0;
  if (ioctl(tty_.Fd(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + kCharacterTime * queued + kDrainMargin;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ioctl(tty_.Fd(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
      return true;
    }
  }
  return false;
}

bool TtyCore::LetGoOfDeadDevice() const noexcept {
  const int stand_in = open("/", O_PATH | O_CLOEXEC);
  if (stand_in < 0) {
    return false;
  }
  const bool replaced = dup3(stand_in, tty_.Fd(), O_CLOEXEC) >= 0;
  close(stand_in);
  return replaced;
}

}  // namespace varnel
