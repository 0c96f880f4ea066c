// `varnel-clock sync`: keeps many displays right until stopped. One scheduler (the thread that
// calls Run) owns the timing: it knows when each display is next due, waits for the change of
// second, and right after it hands every display due then its packet, the first bytes of all
// before the rest of any. The displays' lines are opened and read apart from it (line_drivers.h:
// one event loop for every line on Linux, a thread per display on Windows), so a display that
// floods, sends garbage, hangs or goes away holds no other.
#pragma once

#include <atomic>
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

#include "clock/set_clock_packets.h"
#include "sync/drivers/line_drivers.h"
#include "sync/engine/clock_jump_detector.h"
#include "sync/engine/display_record.h"
#include "sync/engine/sync_config.h"
#include "sync/engine/sync_events.h"
#include "sync/engine/sync_plan.h"

namespace varnel::sync {

// Whether the PC clock is synchronised to a good reference (nullopt: the system does not say).
using PcClockSyncedProbe = std::function<std::optional<bool>()>;

struct SyncParts {
  LineOpener open_line;
  std::function<std::unique_ptr<ClockJumpDetector>(std::function<void()> wake)> open_clock_watch;
  PcClockSyncedProbe pc_clock_synced;
  DriverTiming driver_timing;
  // The PC clock as the watch of the displays' zones reads it (empty: PcClockNow).
  std::function<PcInstant()> zone_clock;
  // Called on the scheduler's thread each time round its loop, which turns at least once a
  // second while it runs: a watchdog fed from here is fed only while the displays are served.
  // Must return at once.
  std::function<void()> turned;
};

// The system's parts: lines from OpenClockLine, the system's clock watch.
SyncParts SystemSyncParts(PcClockSyncedProbe pc_clock_synced);

class Scheduler final : private LineEvents {
 public:
  Scheduler(SyncConfig config, SyncParts parts);
  ~Scheduler() override;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Before Run: told of every event, on the scheduler's thread, in the order added.
  void AddObserver(SyncObserver& observer);

  // Runs until Stop(); returns with every line released.
  void Run();
  // Any thread, at any moment (also while the drivers are being started).
  void Stop();
  // Any thread: the host heard that the PC clock was stepped (Windows tells a service so); the
  // clock watch's own comparison stays as the backstop.
  void ClockStepped();
  // Any thread: sets the display named `name` (every display when empty) at the next change of
  // second, as the window's Update does. `who` is for the log. False for a name it does not know.
  bool RequestSetNow(const std::string& name, const std::string& who);
  // Any thread: applies a config read afresh display by display, on the scheduler's thread: the
  // displays added are opened and set as at the start, the removed ones' lines released, the
  // others changed in place, neither reopened nor set because of it.
  void Reload(ReloadRequest request);
  // Any thread: a copy of every display's record as it stands now.
  std::vector<DisplayRecord> Snapshot() const;
  // What the system last said of the PC clock's synchronisation (nullopt: nothing, or not yet).
  std::optional<bool> PcClockSynced() const;
  // Any thread: whether displays are set while the PC clock is not synchronised (the config's
  // allow_unsynced), for those who ask for a set to be told why none comes.
  bool SetsWhileUnsynced() const { return allow_unsynced_; }

 private:
  struct Event {
    enum class Kind {
      kOpened,
      kOpenFailed,
      kGone,
      kReport,
      kRefused,
      kSetNow,
      kReload
    } kind = Kind::kOpened;
    std::size_t id = 0;
    JudgedReport report;
    std::vector<std::string> notes;
    std::string text;
    long long count = 0;
    std::shared_ptr<const ReloadRequest> reload;
  };

  // What only the scheduler's thread knows of one display, beside the record others may read.
  struct DisplayProgress {
    bool attempted = false;  // its first attempt to open has ended
    PcInstant set_at;        // when its last packet's first byte went
    // Its last packet went whole: its next report is the verdict on that set.
    bool awaiting_verdict = false;
    bool offset_beyond = false;  // its last report was beyond its max_offset
    bool not_set_told = false;   // a packet it took no byte of was told of, once
  };

  // One display's packet while the due displays are set.
  struct Outgoing {
    std::size_t id = 0;
    DueReason reason{};
    const SetClockPacket* packet = nullptr;
    int sent = 0;
    std::string error;
  };

  // When the first bytes of a round of packets went.
  struct FirstBytes {
    SteadyTime steady;
    PcInstant wall;
  };

  // LineEvents, on the threads that drive the lines.
  void LineOpened(std::size_t id, const std::vector<std::string>& notes) override;
  void LineGone(std::size_t id, const std::string& why) override;
  void OpenFailed(std::size_t id, const std::string& why) override;
  void Reported(std::size_t id, const JudgedReport& report) override;
  void Refused(std::size_t id, long long count) override;
  void HoldEvents() override;
  void ReleaseEvents() override;

  void Post(Event event);
  void Handle(const Event& event, SteadyTime now);
  void HandleReport(std::size_t id, const JudgedReport& report, SteadyTime now);
  void ApplyReload(const ReloadRequest& request);
  void AddDisplay(const DisplayConfig& display);
  void RemoveDisplay(std::size_t id);
  void ChangeDisplay(std::size_t id, const DisplayConfig& display);
  void FirstAttemptEnded(std::size_t id);
  bool MaySet();
  void SendDue(const std::vector<std::size_t>& due, SteadyTime now);
  std::vector<Outgoing> DueNow(const std::vector<std::size_t>& due, SteadyTime now);
  void WriteSome(Outgoing& o, int count);
  FirstBytes WriteFirstBytes(std::vector<Outgoing>& out);
  void WriteRestOfPackets(std::vector<Outgoing>& out, const FirstBytes& first);
  void NoteNotSet(const Outgoing& o);
  void NoteSet(const Outgoing& o, const FirstBytes& first);
  void StartDrivers();
  void PollClock(ClockJumpDetector& watch, ZoneOffsetWatch& zones, bool stepped);
  // Changes the record under the lock the snapshots take, then tells the observers.
  template <typename Change, typename Tell>
  void Update(std::size_t id, Change change, Tell tell);

  SyncConfig config_;  // its displays by id, removed ones too
  std::atomic<bool> allow_unsynced_;
  SyncParts parts_;
  std::vector<SyncObserver*> observers_;
  SyncPlan plan_;
  std::unique_ptr<LineDrivers> drivers_;
  std::vector<DisplayProgress> progress_;  // by id, removed ones too
  std::size_t attempts_left_;              // displays whose first attempt to open goes on
  std::vector<std::size_t> in_pc_zone_;
  bool zones_changed_ = false;  // by a reload: the watch of the displays' zones is made anew
  std::optional<bool> synced_told_;
  std::atomic<int> synced_state_{-1};  // synced_told_ for other threads: -1 none, 0, 1

  mutable std::mutex records_mutex_;
  std::vector<DisplayRecord> records_;  // by id
  std::vector<bool> removed_;           // by id: removed by a reload, its record no longer shown

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Event> events_;
  int events_held_ = 0;  // while above zero, a new event does not wake the scheduler
  bool stop_ = false;
  bool clock_woke_ = false;
  bool clock_stepped_ = false;
};

}  // namespace varnel::sync
