// The Windows error code that matches a Linux errno, for the " (win error code: N)" ending of the
// port's messages, so a message means the same thing on both systems.
#pragma once

namespace varnel {

// errno                      -> Windows code
// ENOENT, ENODEV, ENXIO      -> 2    ERROR_FILE_NOT_FOUND  (no such device)
// ENOTDIR                    -> 3    ERROR_PATH_NOT_FOUND
// EMFILE, ENFILE             -> 4    ERROR_TOO_MANY_OPEN_FILES
// EACCES, EPERM, EROFS,
// EISDIR                     -> 5    ERROR_ACCESS_DENIED
// EBADF                      -> 6    ERROR_INVALID_HANDLE
// ENOMEM                     -> 8    ERROR_NOT_ENOUGH_MEMORY
// ENOTTY                     -> 1    ERROR_INVALID_FUNCTION (not a serial device)
// EINVAL                     -> 87   ERROR_INVALID_PARAMETER (e.g. a baud rate the line lacks)
// EBUSY, EWOULDBLOCK/EAGAIN  -> 32   ERROR_SHARING_VIOLATION (held by another program)
// ENAMETOOLONG               -> 206  ERROR_FILENAME_EXCED_RANGE
// ETIMEDOUT                  -> 1460 ERROR_TIMEOUT
// EIO and anything else      -> 31   ERROR_GEN_FAILURE     (device not functioning)
unsigned long ErrnoToWinError(int error_number);

// The step `step` failed with `error_number`: throws SerialError with the matching Windows code.
[[noreturn]] void FailWithErrno(const char* step, int error_number);

}  // namespace varnel
