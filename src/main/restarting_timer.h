// The window's timer as both front ends realise it: it starts again from zero only when its
// interval or its enabled state actually changes, like the timer component the window was
// designed with. Front ends supply starting and stopping the system's timer.
#pragma once

#include "main/controls.h"

namespace varnel {

class RestartingTimer : public TimerControl {
 public:
  void SetEnabled(bool enabled) final {
    if (enabled != enabled_) {
      enabled_ = enabled;
      Restart();
    }
  }
  void SetInterval(int milliseconds) final {
    if (milliseconds != interval_) {
      interval_ = milliseconds;
      Restart();
    }
  }

 protected:
  RestartingTimer() = default;
  virtual void StopSystemTimer() = 0;
  virtual void StartSystemTimer(int milliseconds) = 0;

 private:
  void Restart() {
    StopSystemTimer();
    if (enabled_ && interval_ > 0) {
      StartSystemTimer(interval_);
    }
  }

  bool enabled_ = false;
  int interval_ = 1000;
};

}  // namespace varnel
