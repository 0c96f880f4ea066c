// A terminal device opened the way the port opens it, and held against every other user of ours.
// The port and the port probe share it, so the probe fails exactly when an open would.
#pragma once

#include <termios.h>

#include <string>
#include <utility>

#include "serial/posix/device_views.h"

namespace varnel {

class ExclusiveTty {
 public:
  ExclusiveTty() = default;
  explicit ExclusiveTty(DeviceViews views) : views_(std::move(views)) {}
  // Gives the device back with the terminal settings it was found with.
  ~ExclusiveTty();
  ExclusiveTty(const ExclusiveTty&) = delete;
  ExclusiveTty& operator=(const ExclusiveTty&) = delete;

  // 0 when `path` is open and held; otherwise the errno of the step that failed, with everything
  // taken so far released again: ENODEV for a port with no UART behind it, EBUSY (or
  // EWOULDBLOCK) for one that another process has open. Changes nothing of the line's settings.
  int Acquire(const std::string& path);
  int Fd() const { return fd_; }

 private:
  void Release() noexcept;

  DeviceViews views_;
  int fd_ = -1;
  bool exclusive_mode_ = false;  // TIOCEXCL set by us, to be undone
  bool settings_found_ = false;  // found_settings_ holds what the device had when acquired
  termios found_settings_{};
};

}  // namespace varnel
