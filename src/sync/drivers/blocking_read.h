// A display's line read by a thread that waits in the line's own reads: each display's thread on
// Windows, where the lines have no descriptor for one loop to wait on.
#pragma once

#include <chrono>
#include <functional>

#include "line/clock_line.h"
#include "sync/engine/display_judge.h"

namespace varnel::sync {

// Reads `line` into `watch` until the line is gone (told to the service), a read is interrupted,
// or `pause` (asked to wait out the read rate's pauses) says the thread is to stop.
void ReadUntilGone(ClockLine& line, DisplayJudge& watch,
                   const std::function<bool(std::chrono::nanoseconds)>& pause);

}  // namespace varnel::sync
