#include "pty_device.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace varnel::simdisplay {

PtyDevice::PtyDevice() {
  char name[128] = {};
  if (openpty(&master_fd_, &own_slave_fd_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty failed: ") +
                             std::generic_category().message(errno));
  }
  slave_path_ = name;
  termios raw{};
  tcgetattr(own_slave_fd_, &raw);
  cfmakeraw(&raw);
  tcsetattr(own_slave_fd_, TCSANOW, &raw);
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  fcntl(own_slave_fd_, F_SETFD, FD_CLOEXEC);

  // Added after the display's own open, so that only clients are counted.
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0 && inotify_add_watch(watch_fd_, name, IN_OPEN | IN_CLOSE) < 0) {
    close(watch_fd_);
    watch_fd_ = -1;
  }
}

PtyDevice::~PtyDevice() {
  if (watch_fd_ >= 0) {
    close(watch_fd_);
  }
  close(own_slave_fd_);
  close(master_fd_);
}

void PtyDevice::ReadOpensAndCloses() {
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = read(watch_fd_, events, sizeof events);
    if (n <= 0) {
      break;
    }
    for (ssize_t at = 0; at < n;) {
      inotify_event event{};
      std::memcpy(&event, events + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_OPEN) != 0) {
        ++clients_;
      }
      if ((event.mask & IN_CLOSE) != 0 && clients_ > 0) {
        --clients_;
      }
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Lost count: assume someone is there rather than fall silent.
        clients_ = clients_ > 0 ? clients_ : 1;
      }
    }
  }
  if (clients_ == 0) {
    // A serial device forgets these at its last close; the display's own descriptor keeps the
    // pty from ever closing, so it forgets them itself: what the last client left unread, and
    // the exclusive use it may have claimed (which would turn the next client away).
    tcflush(own_slave_fd_, TCIFLUSH);
    ioctl(own_slave_fd_, TIOCNXCL);
  }
}

}  // namespace varnel::simdisplay
