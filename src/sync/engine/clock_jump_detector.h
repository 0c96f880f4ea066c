// Jumps of the time the displays keep: a step of the system clock (set by hand, by an NTP step,
// after a suspend) makes every display due; a change of the UTC offset of the PC's zone (daylight
// saving starts or ends, a new time zone) the displays in the PC's zone, and one of a named zone
// the displays in that zone. The system watch is one backend per system; tests give the service
// a fake.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "sync/engine/sync_plan.h"

namespace varnel::sync {

struct ClockJump {
  DueReason reason = DueReason::kClockStep;  // kClockStep or kUtcOffset
  std::string what{};                        // for the log: "UTC offset +01:00 -> +02:00"
  // The displays it makes due; nullopt: all it concerns (every display for a step, those in the
  // PC's zone for the PC's offset).
  std::optional<std::vector<std::size_t>> displays{};
};

class ClockJumpDetector {
 public:
  virtual ~ClockJumpDetector() = default;
  // The jumps since the last call, and a change of the UTC offset that the zone's rules make at
  // the coming change of second (so that second's packets carry the new local time). The
  // service calls it at least once a second and whenever the watch has woken it.
  virtual std::vector<ClockJump> Poll() = 0;
};

// The system's watch. `wake` is called from a thread of the watch when it sees a step as it
// happens, so the service polls at once instead of at its next second.
std::unique_ptr<ClockJumpDetector> OpenSystemClockJumpWatch(std::function<void()> wake);

// The jumps a poll found, with a step the system told of besides (the Windows service manager's
// time change): a step that the watch has seen too is one step.
std::vector<ClockJump> WithToldStep(std::vector<ClockJump> jumps, bool told);

// "+01:00", "-03:30": a UTC offset in seconds as the log shows it.
std::string UtcOffsetText(long seconds);

// The part of every system's watch that asks the clock layer: the UTC offset of the local time,
// read afresh from the zone's setting at each poll.
class UtcOffsetDetector {
 public:
  UtcOffsetDetector();
  // Adds a jump to `jumps` when the offset of the second about to start differs from the last
  // one seen (a daylight-saving change then is known from the zone's rules).
  void Poll(std::vector<ClockJump>& jumps);

 private:
  long offset_;
};

// The changes of offset of the named zones the displays keep, seen in the second before they
// happen as the PC's own are. Each display's zone is read from the system's zone data, so a
// change of a zone's rules counts as much as its daylight saving.
class ZoneOffsetWatch {
 public:
  // `zones`: each display's zone, by the display's index. `now`: the PC clock.
  ZoneOffsetWatch(const std::vector<PcClockZone>& zones, PcInstant now);
  // A jump naming the displays of each named zone whose offset in the second after `now`'s
  // differs from the last one seen.
  std::vector<ClockJump> Poll(PcInstant now);

 private:
  struct Watched {
    PcClockZone zone;
    std::vector<std::size_t> displays;
    long offset;
  };
  std::vector<Watched> watched_;
};

}  // namespace varnel::sync
