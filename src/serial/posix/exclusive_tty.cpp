#include "serial/posix/exclusive_tty.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace varnel {

namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

ExclusiveTty::~ExclusiveTty() { Release(); }

int ExclusiveTty::Acquire(const std::string& path) {
  Release();
  // A port without a UART is not there, even though the kernel would open it; it is not even
  // opened.
  if (HasNoUart(path, views_)) {
    return ENODEV;
  }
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
  if (ioctl(fd_, TIOCEXCL) != 0) {
    const int error_number = errno;
    if (error_number == ENOTTY || error_number == EINVAL) {
      return 0;  // not a terminal at all: the line settings will refuse it, with their own message
    }
    Release();
    return error_number;
  }
  exclusive_mode_ = true;
  // From here on no one but root gets in. Whoever opened the device before, without a lock,
  // still has it open: a second reader of the line would take half the display's packets.
  struct stat device {};
  if (fstat(fd_, &device) == 0 && !FindPortHolders(device, views_, 1).empty()) {
    Release();
    return EBUSY;
  }
  settings_found_ = tcgetattr(fd_, &found_settings_) == 0;
  return 0;
}

void ExclusiveTty::Release() noexcept {
  if (fd_ < 0) {
    return;
  }
  // The kernel keeps a serial device's settings from one open to the next. Leaving ours behind
  // would leave HUPCL off, so every later close (a probe's included) would leave DTR and RTS
  // raised on a port nobody has open. Untouched settings are not written back at all.
  termios now{};
  if (settings_found_ && tcgetattr(fd_, &now) == 0 && !SameSettings(now, found_settings_)) {
    tcsetattr(fd_, TCSANOW, &found_settings_);
  }
  settings_found_ = false;
  if (exclusive_mode_) {
    ioctl(fd_, TIOCNXCL);
    exclusive_mode_ = false;
  }
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace varnel
