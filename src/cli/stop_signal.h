// Ctrl+C and SIGTERM (on Windows Ctrl+C, Ctrl+Break and closing the console) end a command
// cleanly: the line's wait is interrupted and the command finishes with what it has.
#pragma once

#include "line/clock_line.h"

namespace varnel::cli {

class StopSignal {
 public:
  // Catches the signals for as long as this lives, interrupting `line`'s reads.
  explicit StopSignal(ClockLine& line);
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  static bool Requested();
};

}  // namespace varnel::cli
