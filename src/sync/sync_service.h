// `varnel-clock sync`: keeps many displays right until stopped. One scheduler (the thread that
// calls Run) owns the timing: it knows when each display is next due, waits for the change of
// second, and right after it hands every display due then its packet, the first bytes of all
// before the rest of any. Each display has an agent thread of its own for its line
// (display_agent.h), so a display that floods, sends garbage, hangs or goes away holds no other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/clock_jump_watch.h"
#include "sync/display_agent.h"
#include "sync/sync_config.h"
#include "sync/sync_log.h"
#include "sync/sync_plan.h"

namespace varnel::sync {

// Whether the PC clock is synchronised to a good reference (nullopt: the system does not say).
using PcClockSyncedProbe = std::function<std::optional<bool>()>;

struct SyncParts {
  LineOpener open_line;
  std::function<std::unique_ptr<ClockJumpWatch>(std::function<void()> wake)> open_clock_watch;
  PcClockSyncedProbe pc_clock_synced;
  AgentTiming agent_timing;
};

// The system's parts: lines from OpenClockLine, the system's clock watch.
SyncParts SystemSyncParts(PcClockSyncedProbe pc_clock_synced);

class SyncService final : private AgentEvents {
 public:
  SyncService(SyncConfig config, SyncParts parts, SyncLog& log);
  ~SyncService() override;
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // Runs until Stop(); returns with every line released.
  void Run();
  // Any thread.
  void Stop();

 private:
  struct Event {
    enum class Kind { kOpened, kOpenFailed, kGone, kReport } kind = Kind::kOpened;
    std::size_t id = 0;
    JudgedReport report;
    std::string why;  // kGone, kOpenFailed
  };

  // AgentEvents, on the agents' threads.
  void LineOpened(std::size_t id, const std::vector<std::string>& notes) override;
  void LineGone(std::size_t id, const std::string& why) override;
  void OpenFailed(std::size_t id, const std::string& why) override;
  void Reported(std::size_t id, const JudgedReport& report) override;
  void Refused(std::size_t id, long long count) override;

  void Post(Event event);
  void Handle(const Event& event, SteadyTime now);
  bool MaySet();
  void SendDue(const std::vector<std::size_t>& due, SteadyTime now);
  const std::string& Name(std::size_t id) const;

  SyncConfig config_;
  SyncParts parts_;
  SyncLog& log_;
  SyncPlan plan_;
  std::vector<std::unique_ptr<DisplayAgent>> agents_;
  std::vector<bool> awaiting_verdict_;
  std::vector<bool> offset_beyond_;
  std::vector<bool> not_set_told_;
  std::vector<bool> attempted_;  // its first attempt to open has ended
  std::size_t attempts_left_;
  std::vector<std::optional<SteadyTime>> last_csv_;
  std::vector<PcInstant> set_at_;  // when its last packet's first byte went
  std::optional<bool> synced_told_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Event> events_;
  bool stop_ = false;
  bool clock_woke_ = false;
};

}  // namespace varnel::sync
