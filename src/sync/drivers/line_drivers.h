// The displays' side of the service: something opens each display's line (again and again, with
// a pause, while it is away), reads what the display sends into its DisplayJudge, and lets the
// service's scheduler write the set-clock packets through TryWrite: a line that takes no bytes at
// once never holds it. How the lines are driven is the system's: on Linux one event loop reads
// every open line (read_loop_posix.cpp), on Windows each display has a thread of its own
// (display_threads.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "line/clock_line.h"
#include "line/open_cancel.h"
#include "sync/engine/display_judge.h"
#include "sync/engine/sync_config.h"

namespace varnel::sync {

// Opens a display's line; `cancel` is given up when the displays are stopped, so that an open
// waiting on the network does not hold the program's end.
using LineOpener =
    std::function<std::unique_ptr<ClockLine>(const DisplayConfig&, OpenCancel& cancel)>;

// How soon a line that is away is tried again is the line's to say (line/reopen_schedule.h); a
// serial device is looked for at this fixed pause.
struct DriverTiming {
  std::chrono::milliseconds serial_pause{500};
};

class LineDrivers {
 public:
  // Stops, releasing every line.
  virtual ~LineDrivers() = default;

  // Starts serving every display. `stopping` is asked now and then while that takes long: true
  // ends the start early. Throws std::runtime_error when the system has no thread to give.
  virtual void Start(const std::function<bool()>& stopping) = 0;
  // Ends every read, pause and open under way and releases every line (control lines low);
  // returns when that is done.
  virtual void Stop() = 0;

  // The scheduler's write to display `id`: what its line takes at once of `count` bytes; nullopt
  // when the line is not open. Throws what the line throws.
  virtual std::optional<int> TryWrite(std::size_t id, const char* data, int count) = 0;
  // The scheduler wrote the "*" of a set-clock packet to display `id` at `at`.
  virtual void NoteSet(std::size_t id, PcInstant at) = 0;

  // A reload's, on the scheduler's thread while the lines are served. Add serves one more
  // display under `id`, the next unused (ids are never used again).
  virtual void Add(std::size_t id, const DisplayConfig& display) = 0;
  // Releases display `id`'s line (control lines low) and forgets the display; returns once the
  // line is released. An open of it under way releases what it opens.
  virtual void Remove(std::size_t id) = 0;
  // Its reports are judged in `zone` from now.
  virtual void ChangeZone(std::size_t id, const PcClockZone& zone) = 0;
};

// The system's way of driving the displays' lines, display `i` of `displays` under id `i`.
std::unique_ptr<LineDrivers> MakeLineDrivers(const std::vector<DisplayConfig>& displays,
                                             LineOpener open, DriverTiming timing,
                                             LineEvents& events);

// A thread per display, each waiting in its line's own reads: Windows' way.
std::unique_ptr<LineDrivers> MakeDisplayThreads(const std::vector<DisplayConfig>& displays,
                                                LineOpener open, DriverTiming timing,
                                                LineEvents& events);

}  // namespace varnel::sync
