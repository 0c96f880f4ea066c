// Who is due for a set-clock packet, and when. Pure bookkeeping over the steady clock: the
// service feeds it what happened (a display opened, gone, a report's offset, a jump of the PC
// clock, a packet sent) and asks which displays are due at the coming change of second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::sync {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class DueReason {
  kNone,
  kStart,      // opened for the first time
  kBack,       // opened again after it was gone
  kInterval,   // its interval has passed since the last set
  kOffset,     // a report showed an offset beyond the allowed one
  kClockStep,  // the PC clock was stepped
  kUtcOffset,  // its zone's UTC offset changed (daylight saving, a new time zone for the PC's)
  kAsked,      // someone asked for it through the status channel
};

// "start", "back", "interval", ...: for the log.
const char* DueReasonText(DueReason reason);

struct DisplayTiming {
  std::chrono::seconds interval{3600};
  std::chrono::nanoseconds max_offset{std::chrono::milliseconds(250)};
};

// A display that keeps reporting a wrong offset (one that ignores the packets, or whose reports
// arrive late on a slow network) is set again at most this often for its offset.
inline constexpr std::chrono::seconds kOffsetRetryPause{60};

class SyncPlan {
 public:
  explicit SyncPlan(const std::vector<DisplayTiming>& timings);

  // A display added while running, under the next id; due once it appears, as at the start.
  std::size_t Add(const DisplayTiming& timing);
  // The display is no longer kept: never due again, whatever is told of it.
  void Remove(std::size_t id);
  // Its interval or allowed offset changed: the next set by interval counts from its last set.
  void Retime(std::size_t id, const DisplayTiming& timing);

  // The display's line is open: due at once (start, or back when it had been open before).
  void Appeared(std::size_t id);
  // Its line is gone: nothing is due for it until it appears again.
  void Gone(std::size_t id);
  // A report that can be judged showed `offset`; returns true when that makes the display due.
  bool Reported(std::size_t id, std::chrono::nanoseconds offset, SteadyTime now);
  // The PC's local time jumped: every present display is due.
  void ClockJumped(DueReason reason);
  // The time of these displays' zone jumped: those of them present are due.
  void ClockJumped(DueReason reason, const std::vector<std::size_t>& ids);
  // Someone asked for the display (every present display when nullopt) to be set now.
  void Asked(std::optional<std::size_t> id);
  // Its packet went at `now`: the next is due one interval later.
  void Sent(std::size_t id, SteadyTime now);

  // Why the display is due at the coming change of second (kNone: it is not).
  DueReason DueAt(std::size_t id, SteadyTime now) const;
  // Every display due at the coming change of second.
  std::vector<std::size_t> DueDisplays(SteadyTime now) const;
  // The earliest moment a present display falls due by its interval, if any is present.
  std::optional<SteadyTime> NextIntervalDue() const;

 private:
  struct Display {
    DisplayTiming timing;
    bool present = false;
    bool removed = false;
    bool seen_before = false;
    DueReason pending = DueReason::kNone;  // due at the coming change of second, and why
    std::optional<SteadyTime> last_sent;
    std::optional<SteadyTime> last_offset_set;
  };
  std::vector<Display> displays_;
};

}  // namespace varnel::sync
