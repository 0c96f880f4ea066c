// A terminal device opened the way the port opens it, and held against every other user of ours.
// The port and the port probe share it, so the probe fails exactly when an open would.
#pragma once

#include <string>

namespace varnel {

class ExclusiveTty {
 public:
  ExclusiveTty() = default;
  ~ExclusiveTty();
  ExclusiveTty(const ExclusiveTty&) = delete;
  ExclusiveTty& operator=(const ExclusiveTty&) = delete;

  // 0 when `path` is open and held; otherwise the errno of the step that failed, with everything
  // taken so far released again. Changes nothing of the line's settings.
  int Acquire(const std::string& path);
  int Fd() const { return fd_; }

 private:
  void Release() noexcept;

  int fd_ = -1;
  bool exclusive_mode_ = false;  // TIOCEXCL set by us, to be undone
};

}  // namespace varnel
