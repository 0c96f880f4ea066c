#include "serial/posix/exclusive_tty.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace varnel {

ExclusiveTty::~ExclusiveTty() { Release(); }

int ExclusiveTty::Acquire(const std::string& path) {
  Release();
  // Opening a tty on Linux raises DTR and RTS for a moment, whatever the caller asks: the kernel
  // does it before open() returns, and nothing in the open call can prevent it. The port clears
  // both lines straight afterwards; the display may still see a short pulse.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    return errno;  // EBUSY when another program holds it with TIOCEXCL
  }
  // The lock is taken before anything else is done to the device, so a port that another
  // instance of ours holds comes out of this untouched. TIOCEXCL keeps out other programs that
  // do not lock, but root passes through it; the lock does not let root through.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error_number = errno;
    Release();
    return error_number;
  }
  if (ioctl(fd_, TIOCEXCL) == 0) {
    exclusive_mode_ = true;
  } else if (errno != ENOTTY && errno != EINVAL) {
    const int error_number = errno;
    Release();
    return error_number;
  }
  // Not a terminal at all (ENOTTY): the line settings will refuse it, with their own message.
  return 0;
}

void ExclusiveTty::Release() noexcept {
  if (fd_ < 0) {
    return;
  }
  if (exclusive_mode_) {
    ioctl(fd_, TIOCNXCL);
    exclusive_mode_ = false;
  }
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace varnel
