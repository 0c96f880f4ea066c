#include "sync/engine/scheduler.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "clock/clock_packet.h"
#include "clock/local_clock_text.h"
#include "clock/pc_wall_clock.h"
#include "clock/report_offset.h"
#include "clock/set_clock_packets.h"
#include "sync/engine/config_change.h"

namespace varnel::sync {

namespace {

// How long the scheduler goes on handing a line the rest of a packet it did not take at once.
// The displays that took theirs have them already; a line still full after this is told of.
constexpr std::chrono::milliseconds kRestOfPacketWait{200};
constexpr std::chrono::milliseconds kRestOfPacketRetry{1};
constexpr std::chrono::seconds kClockPollPeriod{1};
// The longest the first packets wait for lines still being opened (a network server that does
// not answer); those are set when they open.
constexpr std::chrono::seconds kStartGathering{3};

constexpr std::size_t kEveryDisplay = ~std::size_t{0};

DisplayTiming TimingOf(const DisplayConfig& d) {
  DisplayTiming t;
  t.interval = d.interval;
  t.max_offset = d.max_offset;
  return t;
}

std::vector<DisplayTiming> Timings(const SyncConfig& config) {
  std::vector<DisplayTiming> timings;
  for (const DisplayConfig& d : config.displays) {
    timings.push_back(TimingOf(d));
  }
  return timings;
}

std::vector<std::size_t> InPcZone(const SyncConfig& config, const std::vector<bool>& removed) {
  std::vector<std::size_t> ids;
  for (std::size_t id = 0; id < config.displays.size(); ++id) {
    if (!removed[id] && config.displays[id].zone == PcClockZone::kLocal) {
      ids.push_back(id);
    }
  }
  return ids;
}

// A removed display's zone is watched no more.
std::vector<PcClockZone> Zones(const SyncConfig& config, const std::vector<bool>& removed) {
  std::vector<PcClockZone> zones;
  for (std::size_t id = 0; id < config.displays.size(); ++id) {
    zones.push_back(removed[id] ? PcClockZone::kLocal : config.displays[id].zone);
  }
  return zones;
}

// What the record shows of the display's settings.
void Describe(DisplayRecord& r, const DisplayConfig& d) {
  r.line = d.port;
  r.utc = d.zone.IsUtc();
  r.zone = d.zone.Name();
  r.max_offset = d.max_offset;
  r.interval = d.interval;
}

DisplayRecord RecordOf(const DisplayConfig& d) {
  DisplayRecord r;
  r.name = d.name;
  Describe(r, d);
  return r;
}

std::vector<DisplayRecord> Records(const SyncConfig& config) {
  std::vector<DisplayRecord> records;
  for (const DisplayConfig& d : config.displays) {
    records.push_back(RecordOf(d));
  }
  return records;
}

}  // namespace

Scheduler::Scheduler(SyncConfig config, SyncParts parts)
    : config_(std::move(config)),
      allow_unsynced_(config_.allow_unsynced),
      parts_(std::move(parts)),
      plan_(Timings(config_)),
      progress_(config_.displays.size()),
      attempts_left_(config_.displays.size()),
      in_pc_zone_(InPcZone(config_, std::vector<bool>(config_.displays.size(), false))),
      records_(Records(config_)),
      removed_(config_.displays.size(), false) {
  LineEvents& events = *this;
  drivers_ = MakeLineDrivers(config_.displays, parts_.open_line, parts_.driver_timing, events);
}

Scheduler::~Scheduler() {
  Stop();
  drivers_.reset();
}

void Scheduler::AddObserver(SyncObserver& observer) { observers_.push_back(&observer); }

void Scheduler::Stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  wake_.notify_all();
}

void Scheduler::ClockStepped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  clock_stepped_ = true;
  wake_.notify_all();
}

bool Scheduler::RequestSetNow(const std::string& name, const std::string& who) {
  Event e;
  e.kind = Event::Kind::kSetNow;
  e.id = kEveryDisplay;
  if (!name.empty()) {
    const std::lock_guard<std::mutex> lock(records_mutex_);
    std::size_t id = 0;
    while (id < records_.size() && (removed_[id] || records_[id].name != name)) {
      ++id;
    }
    if (id == records_.size()) {
      return false;
    }
    e.id = id;
  }
  e.text = who;
  Post(std::move(e));
  return true;
}

void Scheduler::Reload(ReloadRequest request) {
  Event e;
  e.kind = Event::Kind::kReload;
  e.reload = std::make_shared<const ReloadRequest>(std::move(request));
  Post(std::move(e));
}

std::vector<DisplayRecord> Scheduler::Snapshot() const {
  const PcInstant now = PcClockNow();
  std::vector<DisplayRecord> copy;
  {
    const std::lock_guard<std::mutex> lock(records_mutex_);
    copy.reserve(records_.size());
    for (std::size_t id = 0; id < records_.size(); ++id) {
      if (!removed_[id]) {
        copy.push_back(records_[id]);
      }
    }
  }
  for (DisplayRecord& record : copy) {
    record = AsOf(std::move(record), now);
  }
  return copy;
}

std::optional<bool> Scheduler::PcClockSynced() const {
  const int state = synced_state_.load();
  return state < 0 ? std::nullopt : std::optional<bool>(state == 1);
}

template <typename Change, typename Tell>
void Scheduler::Update(std::size_t id, Change change, Tell tell) {
  {
    const std::lock_guard<std::mutex> lock(records_mutex_);
    change(records_[id]);
  }
  for (SyncObserver* observer : observers_) {
    tell(*observer, records_[id]);  // only this thread changes the records
  }
}

// The scheduler takes every event waiting each time it wakes: only the first of a row wakes it.
void Scheduler::Post(Event event) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const bool first = events_.empty();
  events_.push_back(std::move(event));
  if (first && events_held_ == 0) {
    wake_.notify_all();
  }
}

void Scheduler::HoldEvents() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++events_held_;
}

void Scheduler::ReleaseEvents() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (--events_held_ == 0 && !events_.empty()) {
    wake_.notify_all();
  }
}

void Scheduler::LineOpened(std::size_t id, const std::vector<std::string>& notes) {
  Event e;
  e.kind = Event::Kind::kOpened;
  e.id = id;
  e.notes = notes;
  Post(std::move(e));
}

void Scheduler::LineGone(std::size_t id, const std::string& why) {
  Event e;
  e.kind = Event::Kind::kGone;
  e.id = id;
  e.text = why;
  Post(std::move(e));
}

void Scheduler::OpenFailed(std::size_t id, const std::string& why) {
  Event e;
  e.kind = Event::Kind::kOpenFailed;
  e.id = id;
  e.text = why;
  Post(std::move(e));
}

void Scheduler::Reported(std::size_t id, const JudgedReport& report) {
  Event e;
  e.kind = Event::Kind::kReport;
  e.id = id;
  e.report = report;
  Post(std::move(e));
}

void Scheduler::Refused(std::size_t id, long long count) {
  Event e;
  e.kind = Event::Kind::kRefused;
  e.id = id;
  e.count = count;
  Post(std::move(e));
}

void Scheduler::Handle(const Event& event, SteadyTime now) {
  const std::size_t id = event.id;
  if (event.kind == Event::Kind::kReload) {
    ApplyReload(*event.reload);
    return;
  }
  if (id != kEveryDisplay && removed_[id]) {
    return;  // told before a reload removed the display
  }
  if (event.kind == Event::Kind::kSetNow) {
    const std::string which = id != kEveryDisplay ? records_[id].name : "every display";
    for (SyncObserver* observer : observers_) {
      observer->SetNowAsked(which, event.text);
    }
    plan_.Asked(id != kEveryDisplay ? std::optional<std::size_t>(id) : std::nullopt);
    return;
  }
  FirstAttemptEnded(id);
  switch (event.kind) {
    case Event::Kind::kSetNow:
    case Event::Kind::kReload:
      break;
    case Event::Kind::kRefused:
      Update(
          id, [&](DisplayRecord& r) { r.refused += event.count; },
          [&](SyncObserver& o, const DisplayRecord& r) { o.Refused(r, event.count); });
      break;
    case Event::Kind::kOpenFailed:
      Update(
          id,
          [](DisplayRecord& r) {
            r.state = DisplayState::kAbsent;
            ++r.errors["open"];
          },
          [&](SyncObserver& o, const DisplayRecord& r) { o.OpenFailed(r, event.text); });
      break;
    case Event::Kind::kOpened: {
      plan_.Appeared(id);
      const bool back = plan_.DueAt(id, now) == DueReason::kBack;
      Update(
          id,
          [back](DisplayRecord& r) {
            r.state = DisplayState::kConnected;
            r.reconnects += back ? 1 : 0;
          },
          [&](SyncObserver& o, const DisplayRecord& r) {
            o.LineNotes(r, event.notes);
            o.Opened(r, back);
          });
      break;
    }
    case Event::Kind::kGone:
      plan_.Gone(id);
      progress_[id].awaiting_verdict = false;
      Update(
          id,
          [](DisplayRecord& r) {
            r.state = DisplayState::kAbsent;
            ++r.errors["gone"];
          },
          [&](SyncObserver& o, const DisplayRecord& r) { o.Gone(r, event.text); });
      break;
    case Event::Kind::kReport:
      HandleReport(id, event.report, now);
      break;
  }
}

void Scheduler::HandleReport(std::size_t id, const JudgedReport& report, SteadyTime now) {
  DisplayProgress& progress = progress_[id];
  if (report.star_at < progress.set_at) {
    return;  // sent before its last packet reached it: says nothing of the display now
  }
  const bool beyond = std::chrono::abs(report.offset) > config_.displays[id].max_offset;
  ReportKind kind = ReportKind::kSteady;
  if (progress.awaiting_verdict) {
    progress.awaiting_verdict = false;
    kind = beyond ? ReportKind::kVerdictOff : ReportKind::kVerdictRight;
  } else if (beyond != progress.offset_beyond) {
    kind = beyond ? ReportKind::kBeyond : ReportKind::kWithin;
  }
  progress.offset_beyond = beyond;
  Update(
      id,
      [&](DisplayRecord& r) {
        r.state = beyond ? DisplayState::kBeyond : DisplayState::kReporting;
        r.last_report = report;
        r.recent_reports.push_back(report);
        if (r.recent_reports.size() > DisplayRecord::kRecentReports) {
          r.recent_reports.pop_front();
        }
        (void)r.drift.Add(report.star_at.time_since_epoch().count(), report.offset.count());
        if (kind == ReportKind::kVerdictOff || kind == ReportKind::kVerdictRight) {
          r.last_set_verdict = beyond ? "off" : "right";
        }
      },
      [&](SyncObserver& o, const DisplayRecord& r) { o.Judged(r, report, kind); });
  plan_.Reported(id, report.offset, now);
}

void Scheduler::ApplyReload(const ReloadRequest& request) {
  ReloadOutcome outcome;
  outcome.source = request.source;
  if (request.config) {
    const SyncConfig& next = *request.config;
    const ConfigChange change = CompareConfigs(config_, removed_, next);
    // The removed first: a line that passes to another display is free before it opens.
    for (const std::size_t id : change.removed) {
      RemoveDisplay(id);
    }
    for (const auto& [id, display] : change.changed) {
      ChangeDisplay(id, display);
    }
    for (const DisplayConfig& display : change.added) {
      AddDisplay(display);
    }
    config_.allow_unsynced = next.allow_unsynced;
    allow_unsynced_ = next.allow_unsynced;
    in_pc_zone_ = InPcZone(config_, removed_);
    zones_changed_ = true;
    outcome.added = change.added.size();
    outcome.removed = change.removed.size();
    outcome.changed = change.changed.size();
    outcome.unchanged = change.unchanged;
    outcome.at_next_start = change.at_next_start;
  } else {
    outcome.refused = request.refused;
  }
  for (SyncObserver* observer : observers_) {
    observer->Reloaded(outcome);
  }
}

void Scheduler::RemoveDisplay(std::size_t id) {
  drivers_->Remove(id);  // returns with its line released
  plan_.Remove(id);
  FirstAttemptEnded(id);
  const std::lock_guard<std::mutex> lock(records_mutex_);
  removed_[id] = true;
}

void Scheduler::ChangeDisplay(std::size_t id, const DisplayConfig& display) {
  DisplayConfig& running = config_.displays[id];
  if (display.zone != running.zone) {
    drivers_->ChangeZone(id, display.zone);
  }
  plan_.Retime(id, TimingOf(display));
  running = display;
  const std::lock_guard<std::mutex> lock(records_mutex_);
  Describe(records_[id], display);
}

// Under the next id, as at the start but for the first packets' wait for the others' opens.
void Scheduler::AddDisplay(const DisplayConfig& display) {
  const std::size_t id = plan_.Add(TimingOf(display));
  config_.displays.push_back(display);
  DisplayProgress progress;
  progress.attempted = true;  // the first packets do not wait for it
  progress_.push_back(progress);
  {
    const std::lock_guard<std::mutex> lock(records_mutex_);
    records_.push_back(RecordOf(display));
    removed_.push_back(false);
  }
  drivers_->Add(id, display);
}

void Scheduler::FirstAttemptEnded(std::size_t id) {
  if (!progress_[id].attempted) {
    progress_[id].attempted = true;
    --attempts_left_;
  }
}

bool Scheduler::MaySet() {
  const std::optional<bool> synced =
      parts_.pc_clock_synced ? parts_.pc_clock_synced() : std::optional<bool>();
  if (synced != synced_told_) {
    synced_told_ = synced;
    synced_state_ = synced ? (*synced ? 1 : 0) : -1;
    for (SyncObserver* observer : observers_) {
      observer->PcClockSync(synced, config_.allow_unsynced);
    }
  }
  return synced != false || allow_unsynced_;
}

// Right after the change of second every display due has its packet, the first bytes of all
// before the rest of any.
void Scheduler::SendDue(const std::vector<std::size_t>& due, SteadyTime now) {
  std::vector<Outgoing> out = DueNow(due, now);
  WaitForNextSecond();
  SetClockPackets packets(PcClockNow());
  for (Outgoing& o : out) {
    o.packet = &packets.For(config_.displays[o.id].zone);
  }
  const FirstBytes first = WriteFirstBytes(out);
  WriteRestOfPackets(out, first);
  for (const Outgoing& o : out) {
    if (o.sent == 0) {
      NoteNotSet(o);
    } else {
      NoteSet(o, first);
    }
  }
}

// Why each display is due, as it stands before the wait for the change of second.
std::vector<Scheduler::Outgoing> Scheduler::DueNow(const std::vector<std::size_t>& due,
                                                   SteadyTime now) {
  std::vector<Outgoing> out;
  out.reserve(due.size());
  for (const std::size_t id : due) {
    Outgoing o;
    o.id = id;
    o.reason = plan_.DueAt(id, now);
    out.push_back(std::move(o));
  }
  return out;
}

void Scheduler::WriteSome(Outgoing& o, int count) {
  try {
    const std::optional<int> n = drivers_->TryWrite(o.id, o.packet->bytes.data() + o.sent, count);
    if (!n) {
      o.error = "the line is not open";
    } else {
      o.sent += *n;
    }
  } catch (const std::exception& error) {
    o.error = error.what();
  }
}

// The "*" of every packet first, so each display's clock starts right after the change of
// second whatever the others take.
Scheduler::FirstBytes Scheduler::WriteFirstBytes(std::vector<Outgoing>& out) {
  for (Outgoing& o : out) {
    WriteSome(o, 1);
  }
  FirstBytes first;
  first.steady = std::chrono::steady_clock::now();
  first.wall = PcClockNow();
  return first;
}

// A line that did not take the rest at once is handed it again for a while; the displays that
// took theirs have them already.
void Scheduler::WriteRestOfPackets(std::vector<Outgoing>& out, const FirstBytes& first) {
  const int length = static_cast<int>(kSetClockPacketBytes);
  for (Outgoing& o : out) {
    if (o.sent == 1) {
      drivers_->NoteSet(o.id, first.wall);
      WriteSome(o, length - 1);
    }
  }
  const SteadyTime give_up = first.steady + kRestOfPacketWait;
  for (;;) {
    bool pending = false;
    for (Outgoing& o : out) {
      if (o.sent > 0 && o.sent < length && o.error.empty()) {
        WriteSome(o, length - o.sent);
        pending = pending || (o.sent < length && o.error.empty());
      }
    }
    if (!pending || std::chrono::steady_clock::now() >= give_up) {
      break;
    }
    std::this_thread::sleep_for(kRestOfPacketRetry);
  }
}

// Still due: tried again at the next change of second, told of once.
void Scheduler::NoteNotSet(const Outgoing& o) {
  DisplayProgress& progress = progress_[o.id];
  if (progress.not_set_told) {
    return;
  }
  progress.not_set_told = true;
  const std::string why = o.error.empty() ? "the line took no byte" : o.error;
  Update(
      o.id,
      [](DisplayRecord& r) {
        r.state = DisplayState::kErroring;
        ++r.errors["write"];
      },
      [&](SyncObserver& obs, const DisplayRecord& r) { obs.NotSet(r, o.reason, why); });
}

void Scheduler::NoteSet(const Outgoing& o, const FirstBytes& first) {
  const int length = static_cast<int>(kSetClockPacketBytes);
  const DisplayConfig& display = config_.displays[o.id];
  DisplayProgress& progress = progress_[o.id];
  progress.not_set_told = false;
  plan_.Sent(o.id, first.steady);
  progress.awaiting_verdict = o.sent == length;
  progress.set_at = first.wall;
  SetOutcome outcome;
  outcome.reason = o.reason;
  outcome.time = o.packet->clock_text;
  if (display.zone != PcClockZone::kLocal) {
    outcome.time += " " + display.zone.Name();
  }
  outcome.sent = o.sent;
  outcome.length = length;
  outcome.error = o.error;
  Update(
      o.id,
      [&](DisplayRecord& r) {
        r.last_set_at = first.wall;
        r.last_set_reason = DueReasonText(o.reason);
        r.last_set_verdict = o.sent == length ? "" : "failed";
        ++r.sets[r.last_set_reason];
        r.drift.Clear();  // the display's clock was stepped
        if (o.sent < length) {
          r.state = DisplayState::kErroring;
          ++r.errors["write"];
        }
      },
      [&](SyncObserver& obs, const DisplayRecord& r) { obs.Set(r, outcome); });
}

void Scheduler::StartDrivers() {
  drivers_->Start([this] {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  });
}

void Scheduler::PollClock(ClockJumpDetector& watch, ZoneOffsetWatch& zones, bool stepped) {
  std::vector<ClockJump> jumps = WithToldStep(watch.Poll(), stepped);
  for (ClockJump& jump : zones.Poll(parts_.zone_clock())) {
    jumps.push_back(std::move(jump));
  }
  for (const ClockJump& jump : jumps) {
    for (SyncObserver* observer : observers_) {
      observer->ClockJumped(jump.what);
    }
    if (jump.displays) {
      plan_.ClockJumped(jump.reason, *jump.displays);
    } else if (jump.reason == DueReason::kUtcOffset) {
      plan_.ClockJumped(jump.reason, in_pc_zone_);  // the PC's own zone
    } else {
      plan_.ClockJumped(jump.reason);
    }
  }
}

void Scheduler::Run() {
  const std::unique_ptr<ClockJumpDetector> watch = parts_.open_clock_watch([this] {
    const std::lock_guard<std::mutex> lock(mutex_);
    clock_woke_ = true;
    wake_.notify_all();
  });
  if (!parts_.zone_clock) {
    parts_.zone_clock = [] { return PcClockNow(); };
  }
  ZoneOffsetWatch zones(Zones(config_, removed_), parts_.zone_clock());
  for (SyncObserver* observer : observers_) {
    observer->Started(config_.displays.size());
  }
  StartDrivers();

  const SteadyTime started = std::chrono::steady_clock::now();
  SteadyTime next_poll = started;
  for (;;) {
    std::deque<Event> events;
    bool clock_woke = false;
    bool stepped = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) {
        break;
      }
      events.swap(events_);
      std::swap(clock_woke, clock_woke_);
      std::swap(stepped, clock_stepped_);
    }
    if (parts_.turned) {
      parts_.turned();
    }
    SteadyTime now = std::chrono::steady_clock::now();
    for (const Event& event : events) {
      Handle(event, now);
    }
    if (zones_changed_) {
      zones_changed_ = false;
      zones = ZoneOffsetWatch(Zones(config_, removed_), parts_.zone_clock());
    }
    if (clock_woke || stepped || now >= next_poll) {
      PollClock(*watch, zones, stepped);
      next_poll = now + kClockPollPeriod;
    }

    // At the start every display is due at once: the first packets wait until each line has
    // been tried, so the displays found together are set in the same second.
    const bool starting = attempts_left_ > 0 && now - started < kStartGathering;
    const std::vector<std::size_t> due = plan_.DueDisplays(now);
    const bool may_set = !due.empty() && !starting && MaySet();
    if (may_set) {
      SendDue(due, now);
      continue;
    }

    SteadyTime wake_at = next_poll;
    if (starting) {
      wake_at = std::min(wake_at, started + kStartGathering);
    }
    // Displays held back (the PC clock is not synchronised) stay due, their interval already
    // past: waiting for it would not wait at all. The clock's poll looks at them again.
    const bool held_back = !due.empty() && !starting && !may_set;
    if (const std::optional<SteadyTime> interval = plan_.NextIntervalDue();
        interval && !held_back) {
      wake_at = std::min(wake_at, *interval);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, wake_at,
                     [this] { return stop_ || !events_.empty() || clock_woke_ || clock_stepped_; });
  }

  drivers_->Stop();  // every line released, its control lines low
  for (SyncObserver* observer : observers_) {
    observer->Stopped();
  }
}

}  // namespace varnel::sync
