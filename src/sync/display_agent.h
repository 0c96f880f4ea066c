// One display's side of the service: a thread that opens its line (again and again, with a
// growing pause, while it is away), reads what the display sends, gathers and judges its reports,
// and tells the service what happened. The service's scheduler writes the set-clock packets
// through TryWrite; a line that takes no bytes at once never holds it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "clock/report_gatherer.h"
#include "line/clock_line.h"
#include "line/read_rate_cap.h"
#include "line/reopen_schedule.h"
#include "sync/agent_thread.h"
#include "sync/display_record.h"
#include "sync/sync_config.h"
#include "sync/sync_plan.h"

namespace varnel::sync {

// What an agent tells the service. Called on the agent's thread.
class AgentEvents {
 public:
  virtual ~AgentEvents() = default;
  virtual void LineOpened(std::size_t id, const std::vector<std::string>& notes) = 0;
  virtual void LineGone(std::size_t id, const std::string& why) = 0;
  // Only when the reason changes, so a display that stays away is told of once.
  virtual void OpenFailed(std::size_t id, const std::string& why) = 0;
  virtual void Reported(std::size_t id, const JudgedReport& report) = 0;
  // Packets that were not clock reports, `count` since the last time this was told.
  virtual void Refused(std::size_t id, long long count) = 0;
};

using LineOpener = std::function<std::unique_ptr<ClockLine>(const DisplayConfig&)>;

// How soon a line that is away is tried again is the line's to say (line/reopen_schedule.h); a
// serial device is looked for at this fixed pause.
struct AgentTiming {
  std::chrono::milliseconds serial_pause{500};
};

class DisplayAgent {
 public:
  DisplayAgent(std::size_t id, DisplayConfig config, LineOpener open, AgentTiming timing,
               AgentEvents& events);
  ~DisplayAgent();  // stops the thread and releases the line
  DisplayAgent(const DisplayAgent&) = delete;
  DisplayAgent& operator=(const DisplayAgent&) = delete;

  void Start();
  // Any thread: ends the thread soon (a read or pause in progress ends at once).
  void RequestStop();

  // The scheduler's write: what the line takes at once of `count` bytes; nullopt when the line is
  // not open. Throws what the line throws.
  std::optional<int> TryWrite(const char* data, int count);
  // The scheduler wrote the "*" of a set-clock packet at `at`: the display's report right after
  // it answers the packet, not its own change of second, and is not judged.
  void NoteSet(PcInstant at);

 private:
  void Run();
  void ReadUntilGone(ClockLine& line);
  void Judge(const GatheredReport& gathered);
  void TellRefused();
  bool Pause(std::chrono::nanoseconds duration);  // false when asked to stop
  std::chrono::nanoseconds NextPause();

  const std::size_t id_;
  const DisplayConfig config_;
  const LineOpener open_;
  AgentEvents& events_;
  const AgentTiming timing_;
  ReopenSchedule reopen_;

  std::mutex line_mutex_;  // guards writable_ against the scheduler's writes
  ClockLine* writable_ = nullptr;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  ClockLine* reading_ = nullptr;  // under stop_mutex_: the line to interrupt

  std::atomic<PcInstant::rep> last_set_{0};
  ReportGatherer gatherer_;
  std::optional<PcInstant> last_report_;
  long long refused_ = 0;  // not yet told
  long long refused_seen_ = 0;
  std::optional<SteadyTime> refused_told_;
  std::string last_open_error_;
  SteadyTime heard_{};  // the display's last bytes, or the open
  ReadRateCap rate_;

  AgentThread thread_;
};

}  // namespace varnel::sync
