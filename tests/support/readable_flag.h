// A descriptor that polls readable exactly while a flag is up, for a fake line the Linux
// displays' loop waits on as on a real one. Windows reads each line in a thread of its own and
// waits on none: there the flag has no descriptor.
#pragma once

#ifndef _WIN32
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#endif

namespace varnel::testing {

#ifdef _WIN32

class ReadableFlag {
 public:
  int Handle() const { return -1; }
  void Set(bool /*up*/) {}
};

#else

// Not thread-safe by itself: its owner sets it under the lock that guards what it stands for.
class ReadableFlag {
 public:
  ReadableFlag() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
      throw std::system_error(errno, std::generic_category(), "eventfd");
    }
  }
  ~ReadableFlag() { close(fd_); }
  ReadableFlag(const ReadableFlag&) = delete;
  ReadableFlag& operator=(const ReadableFlag&) = delete;

  int Handle() const { return fd_; }

  // An eventfd polls readable while its count is above zero.
  void Set(bool up) {
    if (up == up_) {
      return;
    }
    up_ = up;
    std::uint64_t count = 1;
    [[maybe_unused]] const ssize_t done =
        up ? write(fd_, &count, sizeof count) : read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
  bool up_ = false;
};

#endif

}  // namespace varnel::testing
