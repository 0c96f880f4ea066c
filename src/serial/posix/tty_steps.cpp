#include "serial/posix/tty_steps.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "serial/posix/errno_to_win.h"
#include "serial/posix/line_settings.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

[[noreturn]] void Fail(const char* step, int error_number) {
  throw SerialError(step, ErrnoToWinError(error_number));
}

}  // namespace

void OpenDisplayTty(ExclusiveTty& tty, const std::string& path, int baud_rate) {
  if (const int error_number = tty.Acquire(path)) {
    Fail(kOpenFailed, error_number);
  }
  const int fd = tty.Fd();
  // The kernel raised DTR and RTS as it opened the device; drop them at once.
  ClearDtrAndRts(fd);
  // Linux sizes the driver's queues itself: there is nothing to ask for them here.
  ApplyLineSettings(fd, baud_rate);
  // Some drivers raise the lines again when the speed changes from 0.
  ClearDtrAndRts(fd);
  CheckModemStatus(fd);
}

int WriteUntil(int fd, const void* data, int count,
               std::chrono::steady_clock::time_point deadline) {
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
      Fail(kWriteFailed, errno);
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      break;  // timed out: report what went out
    }
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      Fail(kWriteFailed, errno);
    }
    if (ready > 0 && (out.revents & POLLOUT) == 0) {
      Fail(kWriteFailed, EIO);  // hung up or failed: the write's outcome cannot be had
    }
  }
  return done;
}

}  // namespace varnel
