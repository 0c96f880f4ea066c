// What one display's line decides, whoever drives it: the reports gathered and judged, the
// packets refused and told once a minute, the read rate, the silence that means a dead
// connection, when to try the line again and which open errors are worth telling. It has no
// thread and no clock of its own: a driver (a thread per display, or one loop for every line)
// calls it with the time, one driver thread at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "clock/report_gatherer.h"
#include "line/clock_line.h"
#include "line/read_rate_cap.h"
#include "sync/drivers/reopen_schedule.h"
#include "sync/engine/display_record.h"
#include "sync/engine/sync_config.h"
#include "sync/engine/sync_plan.h"

namespace varnel::sync {

// What a display's line tells the service. Called on whichever thread drives the line.
class LineEvents {
 public:
  virtual ~LineEvents() = default;
  virtual void LineOpened(std::size_t id, const std::vector<std::string>& notes) = 0;
  virtual void LineGone(std::size_t id, const std::string& why) = 0;
  // Only when the reason changes, so a display that stays away is told of once.
  virtual void OpenFailed(std::size_t id, const std::string& why) = 0;
  virtual void Reported(std::size_t id, const JudgedReport& report) = 0;
  // Packets that were not clock reports, `count` since the last time this was told.
  virtual void Refused(std::size_t id, long long count) = 0;
  // Around many calls in a row (what one wake-up of a loop brought): the service may take them
  // in one go instead of waking for each.
  virtual void HoldEvents() {}
  virtual void ReleaseEvents() {}
};

// An open's failure as the service tells it: the line's message, and in plain words a limit of
// the program the message gives only as a code ("too many open files").
std::string OpenFailureText(const std::exception& failure);

class DisplayJudge {
 public:
  // `serial_pause`: how soon a serial device that is away is looked for again.
  DisplayJudge(std::size_t id, const DisplayConfig& config, std::chrono::milliseconds serial_pause,
               LineEvents& events);

  std::size_t Id() const { return id_; }

  std::chrono::nanoseconds FirstOpenDelay() { return reopen_.FirstOpenDelay(); }
  // The pause after a failed open or a lost line.
  std::chrono::nanoseconds NextPause() { return reopen_.NextPause(); }

  void OpenFailed(const std::string& why);
  void Opened(const ClockLine& line, SteadyTime now);
  // Its last open failed (and was told), and none has succeeded since.
  bool LastOpenFailed() const { return !last_open_error_.empty(); }

  // What a read of the open line brought at `now`: the pause the read rate asks for before the
  // next read (zero: none), or nullopt when the line is to be taken as gone (told already).
  std::optional<std::chrono::nanoseconds> Took(const ReadResult& result, const char* bytes,
                                               SteadyTime now);
  // The line threw: it is gone.
  void Failed(const std::string& why);
  // True (and told) when the display has been silent for longer than its line allows.
  bool Silent(SteadyTime now);
  // When Silent may next become true; nullopt for a line that may stay silent for ever.
  std::optional<SteadyTime> SilenceDeadline() const;

  // Any thread: the scheduler wrote the "*" of a set-clock packet at `at`. The display's report
  // right after it answers the packet, not its own change of second, and is not judged.
  void NoteSet(PcInstant at) { last_set_ = at.time_since_epoch().count(); }
  // Any thread: a reload gave the display another zone; its reports are judged in it from now.
  void ChangeZone(const PcClockZone& zone);

 private:
  // `read_in_time`: it came alone in its read, so its arrival times the display's second.
  void Judge(const GatheredReport& gathered, bool read_in_time);
  void TellRefused(SteadyTime now);

  const std::size_t id_;
  LineEvents& events_;
  ReopenSchedule reopen_;

  std::atomic<PcInstant::rep> last_set_{0};
  std::mutex zone_mutex_;
  PcClockZone zone_;
  ReportGatherer gatherer_;
  std::optional<PcInstant> last_report_;
  long long refused_ = 0;  // not yet told
  long long refused_seen_ = 0;
  std::optional<SteadyTime> refused_told_;
  std::string last_open_error_;
  SteadyTime heard_{};  // the display's last bytes, or the open
  ReadRateCap rate_;
};

}  // namespace varnel::sync
