// The window's timer as both front ends realise it. Its ticks follow the PC clock rather than a
// period: each system timer is started afresh for the next boundary of the interval on the local
// time of day (for 1000 ms: the next change of second), so a system timer that runs late by a
// scheduler tick every time, or early, never makes the System Clock field skip or show a second
// twice. Like the timer component the window was designed with, it starts again only when its
// interval or its enabled state actually changes. Front ends supply a one-shot system timer.
#pragma once

#include <cstdint>

#include "form/controls.h"

namespace varnel {

class ClockAlignedTimer : public TimerControl {
 public:
  void SetEnabled(bool enabled) final;
  void SetInterval(int milliseconds) final;

  // For the front end, when the system timer it started has run out. Starts it again for the
  // next boundary and returns true when the tick is due: a boundary has passed since it was
  // started. False when it ran out early (the tick then follows just after the boundary), or
  // when the timer is disabled.
  bool SystemTimerElapsed();

 protected:
  ClockAlignedTimer() = default;
  virtual void StopSystemTimer() = 0;
  // Runs out once, about `milliseconds` from now; starting it again replaces the one pending.
  virtual void StartSystemTimer(int milliseconds) = 0;

 private:
  // Which interval of which day the clock was in when the system timer was started.
  struct Slot {
    int year = 0;
    int month = 0;
    int day = 0;
    std::int64_t index = 0;
    bool operator==(const Slot& other) const {
      return year == other.year && month == other.month && day == other.day && index == other.index;
    }
  };

  void Restart();
  void StartForNextBoundary();

  bool enabled_ = false;
  int interval_ = 1000;
  Slot started_in_;
};

}  // namespace varnel
