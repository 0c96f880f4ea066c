#include "serial/posix/errno_to_win.h"

#include <cerrno>

#include "serial/serial_error.h"

namespace varnel {

unsigned long ErrnoToWinError(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case ENOTTY:
      return 1;
    case EINVAL:
      return 87;
    case EBUSY:
    case EWOULDBLOCK:
      return 32;
    case ENAMETOOLONG:
      return 206;
    case ETIMEDOUT:
      return 1460;
    default:
      return 31;
  }
}

void FailWithErrno(const char* step, int error_number) {
  throw SerialError(step, ErrnoToWinError(error_number));
}

}  // namespace varnel
