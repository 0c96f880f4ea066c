#include "sync/sync_service.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "clock/clock_packet.h"
#include "clock/local_clock_text.h"
#include "clock/pc_wall_clock.h"
#include "clock/report_offset.h"

namespace varnel::sync {

namespace {

// How long the scheduler goes on handing a line the rest of a packet it did not take at once.
// The displays that took theirs have them already; a line still full after this is told of.
constexpr std::chrono::milliseconds kRestOfPacketWait{200};
constexpr std::chrono::milliseconds kRestOfPacketRetry{1};
// A row of the CSV per display per this, besides the verdict after each set.
constexpr std::chrono::seconds kCsvPeriod{60};
constexpr std::chrono::seconds kClockPollPeriod{1};
// The longest the first packets wait for lines still being opened (a network server that does
// not answer); those are set when they open.
constexpr std::chrono::seconds kStartGathering{3};

std::vector<DisplayTiming> Timings(const SyncConfig& config) {
  std::vector<DisplayTiming> timings;
  for (const DisplayConfig& d : config.displays) {
    DisplayTiming t;
    t.interval = d.interval;
    t.max_offset = d.max_offset;
    timings.push_back(t);
  }
  return timings;
}

}  // namespace

SyncService::SyncService(SyncConfig config, SyncParts parts, SyncLog& log)
    : config_(std::move(config)),
      parts_(std::move(parts)),
      log_(log),
      plan_(Timings(config_)),
      awaiting_verdict_(config_.displays.size(), false),
      offset_beyond_(config_.displays.size(), false),
      not_set_told_(config_.displays.size(), false),
      attempted_(config_.displays.size(), false),
      attempts_left_(config_.displays.size()),
      last_csv_(config_.displays.size()),
      set_at_(config_.displays.size()) {
  for (std::size_t id = 0; id < config_.displays.size(); ++id) {
    AgentEvents& events = *this;
    agents_.push_back(std::make_unique<DisplayAgent>(id, config_.displays[id], parts_.open_line,
                                                     parts_.agent_timing, events));
  }
}

SyncService::~SyncService() {
  Stop();
  for (auto& agent : agents_) {
    agent->RequestStop();
  }
  agents_.clear();
}

void SyncService::Stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  wake_.notify_all();
}

const std::string& SyncService::Name(std::size_t id) const { return config_.displays[id].name; }

void SyncService::Post(Event event) {
  const std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
  wake_.notify_all();
}

void SyncService::LineOpened(std::size_t id, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    log_.Event(Name(id), note);
  }
  Event e;
  e.kind = Event::Kind::kOpened;
  e.id = id;
  Post(std::move(e));
}

void SyncService::LineGone(std::size_t id, const std::string& why) {
  log_.Event(Name(id), "gone: " + why);
  Event e;
  e.kind = Event::Kind::kGone;
  e.id = id;
  Post(std::move(e));
}

void SyncService::OpenFailed(std::size_t id, const std::string& why) {
  log_.Event(Name(id), "cannot open " + config_.displays[id].port + ": " + why);
  Event e;
  e.kind = Event::Kind::kOpenFailed;
  e.id = id;
  Post(std::move(e));
}

void SyncService::Reported(std::size_t id, const JudgedReport& report) {
  Event e;
  e.kind = Event::Kind::kReport;
  e.id = id;
  e.report = report;
  Post(std::move(e));
}

void SyncService::Refused(std::size_t id, long long count) {
  log_.Event(Name(id), "refused " + std::to_string(count) +
                           (count == 1 ? " packet that is" : " packets that are") +
                           " no clock report");
}

void SyncService::Handle(const Event& event, SteadyTime now) {
  const std::size_t id = event.id;
  if (!attempted_[id]) {
    attempted_[id] = true;
    --attempts_left_;
  }
  switch (event.kind) {
    case Event::Kind::kOpenFailed:
      break;
    case Event::Kind::kOpened:
      plan_.Appeared(id);
      log_.Event(Name(id), (plan_.DueAt(id, now) == DueReason::kBack ? "back on " : "open ") +
                               config_.displays[id].port);
      break;
    case Event::Kind::kGone:
      plan_.Gone(id);
      awaiting_verdict_[id] = false;
      break;
    case Event::Kind::kReport: {
      const JudgedReport& r = event.report;
      if (r.star_at < set_at_[id]) {
        break;  // sent before its last packet reached it: says nothing of the display now
      }
      const bool beyond = std::chrono::abs(r.offset) > config_.displays[id].max_offset;
      const std::string seen = "offset " + OffsetText(r.offset.count(), 3) + " (display " +
                               r.display_time + ", PC " + r.pc_time + ")";
      bool to_csv = !last_csv_[id] || now - *last_csv_[id] >= kCsvPeriod;
      if (awaiting_verdict_[id]) {
        awaiting_verdict_[id] = false;
        to_csv = true;
        log_.Event(Name(id), std::string(beyond ? "verdict: off, " : "verdict: right, ") + seen);
      } else if (beyond != offset_beyond_[id]) {
        log_.Event(Name(id), (beyond ? "beyond the allowed offset: " : "within again: ") + seen);
      }
      offset_beyond_[id] = beyond;
      if (to_csv) {
        last_csv_[id] = now;
        log_.Offset(Name(id), r.pc_time, r.display_time,
                    static_cast<double>(r.offset.count()) / 1e6);
      }
      plan_.Reported(id, r.offset, now);
      break;
    }
  }
}

bool SyncService::MaySet() {
  const std::optional<bool> synced =
      parts_.pc_clock_synced ? parts_.pc_clock_synced() : std::optional<bool>();
  if (synced != synced_told_) {
    synced_told_ = synced;
    if (synced == false) {
      log_.Note(config_.allow_unsynced
                    ? "the PC clock is not synchronised: setting displays all the same "
                      "(allowed)"
                    : "the PC clock is not synchronised: no display is set until it is");
    } else if (synced == true) {
      log_.Note("the PC clock is synchronised");
    }
  }
  return synced != false || config_.allow_unsynced;
}

void SyncService::SendDue(const std::vector<std::size_t>& due, SteadyTime now) {
  std::vector<DueReason> reasons;
  reasons.reserve(due.size());
  for (const std::size_t id : due) {
    reasons.push_back(plan_.DueAt(id, now));
  }

  WaitForNextSecond();
  const PcInstant at = PcClockNow();
  const CivilNanos local = PcCivilAt(at, PcClockZone::kLocal);
  const CivilNanos utc = PcCivilAt(at, PcClockZone::kUtc);
  const std::string local_packet = BuildClockPacket(ClockText(local));
  const std::string utc_packet = BuildClockPacket(ClockText(utc));
  const int length = static_cast<int>(local_packet.size());

  struct Outgoing {
    std::size_t id;
    const std::string* packet;
    int sent = 0;
    std::string error;
  };
  std::vector<Outgoing> out;
  out.reserve(due.size());
  for (const std::size_t id : due) {
    out.push_back({id, config_.displays[id].utc ? &utc_packet : &local_packet, 0, {}});
  }

  // First the "*" of every packet, so each display's clock starts right after the change of
  // second whatever the others take; then the rest.
  const auto write = [this](Outgoing& o, int count) {
    try {
      const std::optional<int> n = agents_[o.id]->TryWrite(o.packet->data() + o.sent, count);
      if (!n) {
        o.error = "the line is not open";
      } else {
        o.sent += *n;
      }
    } catch (const std::exception& error) {
      o.error = error.what();
    }
  };
  for (Outgoing& o : out) {
    write(o, 1);
  }
  const SteadyTime first_bytes = std::chrono::steady_clock::now();
  const PcInstant first_bytes_at = PcClockNow();
  for (Outgoing& o : out) {
    if (o.sent == 1) {
      agents_[o.id]->NoteSet(first_bytes_at);
      write(o, length - 1);
    }
  }
  const SteadyTime give_up = first_bytes + kRestOfPacketWait;
  for (;;) {
    bool pending = false;
    for (Outgoing& o : out) {
      if (o.sent > 0 && o.sent < length && o.error.empty()) {
        write(o, length - o.sent);
        pending = pending || (o.sent < length && o.error.empty());
      }
    }
    if (!pending || std::chrono::steady_clock::now() >= give_up) {
      break;
    }
    std::this_thread::sleep_for(kRestOfPacketRetry);
  }

  for (std::size_t i = 0; i < out.size(); ++i) {
    const Outgoing& o = out[i];
    const DisplayConfig& display = config_.displays[o.id];
    const std::string reason = DueReasonText(reasons[i]);
    if (o.sent == 0) {
      // Still due: tried again at the next change of second, told of once.
      if (!not_set_told_[o.id]) {
        not_set_told_[o.id] = true;
        log_.Event(display.name, "not set (" + reason +
                                     "): " + (o.error.empty() ? "the line took no byte" : o.error));
      }
      continue;
    }
    not_set_told_[o.id] = false;
    plan_.Sent(o.id, first_bytes);
    awaiting_verdict_[o.id] = o.sent == length;
    set_at_[o.id] = first_bytes_at;
    const std::string time = ClockText(display.utc ? utc : local) + (display.utc ? " UTC" : "");
    std::string text = "set (" + reason;
    text += ") to " + time;
    if (o.sent < length) {
      text += " failed: the line took " + std::to_string(o.sent) + " of " + std::to_string(length) +
              " bytes";
      if (!o.error.empty()) {
        text += ": " + o.error;
      }
    }
    log_.Event(display.name, text);
  }
}

void SyncService::Run() {
  const std::unique_ptr<ClockJumpWatch> watch = parts_.open_clock_watch([this] {
    const std::lock_guard<std::mutex> lock(mutex_);
    clock_woke_ = true;
    wake_.notify_all();
  });
  log_.Note("sync: keeping " + std::to_string(agents_.size()) + " display" +
            (agents_.size() == 1 ? "" : "s") + " right");
  for (auto& agent : agents_) {
    agent->Start();
  }

  const SteadyTime started = std::chrono::steady_clock::now();
  SteadyTime next_poll = started;
  for (;;) {
    std::deque<Event> events;
    bool clock_woke = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) {
        break;
      }
      events.swap(events_);
      std::swap(clock_woke, clock_woke_);
    }
    SteadyTime now = std::chrono::steady_clock::now();
    for (const Event& event : events) {
      Handle(event, now);
    }
    if (clock_woke || now >= next_poll) {
      for (const ClockJump& jump : watch->Poll()) {
        log_.Note(jump.what + ": every display is due");
        plan_.ClockJumped(jump.reason);
      }
      next_poll = now + kClockPollPeriod;
    }

    // At the start every display is due at once: the first packets wait until each line has
    // been tried, so the displays found together are set in the same second.
    const bool starting = attempts_left_ > 0 && now - started < kStartGathering;
    const std::vector<std::size_t> due = plan_.DueDisplays(now);
    if (!due.empty() && !starting && MaySet()) {
      SendDue(due, now);
      continue;
    }

    SteadyTime wake_at = next_poll;
    if (starting) {
      wake_at = std::min(wake_at, started + kStartGathering);
    }
    if (const std::optional<SteadyTime> interval = plan_.NextIntervalDue()) {
      wake_at = std::min(wake_at, *interval);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, wake_at, [this] { return stop_ || !events_.empty() || clock_woke_; });
  }

  for (auto& agent : agents_) {
    agent->RequestStop();
  }
  agents_.clear();  // joins the agents: every line released, its control lines low
  log_.Note("sync: stopped");
}

}  // namespace varnel::sync
