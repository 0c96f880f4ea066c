#include "sync/display_agent.h"

#include <algorithm>
#include <exception>
#include <random>
#include <string>
#include <utility>

#include "clock/pc_wall_clock.h"
#include "clock/report_offset.h"

namespace varnel::sync {

namespace {

// A display reports once a second at its own change of second. A report that follows the one
// before by much less did not come at a change of second (a flood, a report answering a packet):
// its arrival says nothing of the display's fraction of a second.
constexpr std::chrono::milliseconds kShortestReportGap{900};
constexpr std::chrono::seconds kRefusedReportPeriod{60};
constexpr std::chrono::seconds kReadWait{5};
constexpr int kReadChunk = 256;

}  // namespace

DisplayAgent::DisplayAgent(std::size_t id, DisplayConfig config, LineOpener open,
                           AgentTiming timing, AgentEvents& events)
    : id_(id),
      config_(std::move(config)),
      open_(std::move(open)),
      events_(events),
      timing_(timing),
      reopen_(config_.port, timing_.serial_pause, std::random_device{}() ^ id) {}

std::chrono::nanoseconds DisplayAgent::NextPause() { return reopen_.NextPause(); }

DisplayAgent::~DisplayAgent() {
  RequestStop();
  thread_.Join();
}

void DisplayAgent::Start() {
  thread_.Start([this] { Run(); });
}

void DisplayAgent::RequestStop() {
  const std::lock_guard<std::mutex> lock(stop_mutex_);
  stop_ = true;
  if (reading_ != nullptr) {
    reading_->Interrupt();
  }
  stop_cv_.notify_all();
}

std::optional<int> DisplayAgent::TryWrite(const char* data, int count) {
  const std::lock_guard<std::mutex> lock(line_mutex_);
  if (writable_ == nullptr) {
    return std::nullopt;
  }
  return writable_->Write(data, count, std::chrono::milliseconds(0));
}

void DisplayAgent::NoteSet(PcInstant at) { last_set_ = at.time_since_epoch().count(); }

bool DisplayAgent::Pause(std::chrono::nanoseconds duration) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  return !stop_cv_.wait_for(lock, duration, [this] { return stop_; });
}

void DisplayAgent::Run() {
  if (!Pause(reopen_.FirstOpenDelay())) {
    return;
  }
  for (;;) {
    std::unique_ptr<ClockLine> line;
    try {
      line = open_(config_);
    } catch (const std::exception& error) {
      if (error.what() != last_open_error_) {
        last_open_error_ = error.what();
        events_.OpenFailed(id_, last_open_error_);
      }
    }
    if (!line) {
      if (!Pause(NextPause())) {
        return;
      }
      continue;
    }
    last_open_error_.clear();
    {
      const std::lock_guard<std::mutex> lock(stop_mutex_);
      if (stop_) {
        return;  // the line closes on the way out, as it was found
      }
      reading_ = line.get();
    }
    {
      const std::lock_guard<std::mutex> lock(line_mutex_);
      writable_ = line.get();
    }
    gatherer_ = ReportGatherer();
    refused_seen_ = 0;
    last_report_.reset();
    events_.LineOpened(id_, line->Notes());

    ReadUntilGone(*line);

    {
      const std::lock_guard<std::mutex> lock(line_mutex_);
      writable_ = nullptr;
    }
    {
      const std::lock_guard<std::mutex> lock(stop_mutex_);
      reading_ = nullptr;
    }
    line.reset();
    if (!Pause(NextPause())) {
      return;
    }
  }
}

void DisplayAgent::ReadUntilGone(ClockLine& line) {
  char bytes[kReadChunk];
  const SteadyTime opened = std::chrono::steady_clock::now();
  rate_.Restart(opened);
  heard_ = opened;
  // The line's own protocol bytes count against the read rate as much as the display's.
  const auto spend = [this](int count) {
    const std::chrono::nanoseconds pause =
        rate_.PauseAfter(count, std::chrono::steady_clock::now());
    return pause.count() <= 0 || Pause(pause);
  };
  for (;;) {
    ReadResult result;
    try {
      result = line.Read(bytes, kReadChunk, kReadWait);
    } catch (const std::exception& error) {
      events_.LineGone(id_, error.what());
      return;
    }
    if (result.status == ReadStatus::kInterrupted) {
      return;
    }
    if (result.status == ReadStatus::kGone) {
      events_.LineGone(id_, "the line went away");
      return;
    }
    if (result.status != ReadStatus::kData) {
      if (result.protocol_bytes > 0 && !spend(result.protocol_bytes)) {
        return;
      }
      const std::chrono::seconds silence = reopen_.SilenceLimit();
      if (silence.count() > 0 && std::chrono::steady_clock::now() - heard_ >= silence) {
        events_.LineGone(id_, "nothing from the display for " + std::to_string(silence.count()) +
                                  " s: the connection is taken as dead");
        return;
      }
      continue;
    }
    reopen_.Proved();  // the connection proved good: it carries the display's bytes
    heard_ = std::chrono::steady_clock::now();
    std::vector<GatheredReport> reports;
    gatherer_.Feed(bytes, result.bytes, PcClockNow(), reports);
    for (const GatheredReport& report : reports) {
      Judge(report);
    }
    refused_ += gatherer_.Refused() - refused_seen_;
    refused_seen_ = gatherer_.Refused();
    TellRefused();

    if (!spend(result.bytes + result.protocol_bytes)) {
      return;
    }
  }
}

// At most one line a minute for a display that sends garbage, the first at once.
void DisplayAgent::TellRefused() {
  const SteadyTime now = std::chrono::steady_clock::now();
  if (refused_ == 0 || (refused_told_ && now - *refused_told_ < kRefusedReportPeriod)) {
    return;
  }
  events_.Refused(id_, refused_);
  refused_ = 0;
  refused_told_ = now;
}

void DisplayAgent::Judge(const GatheredReport& gathered) {
  const CivilNanos pc_at_star = PcCivilAt(gathered.star_at, ZoneFor(config_.utc));
  const std::optional<ReportOffset> offset = OffsetOfReport(gathered.target_clock_text, pc_at_star);
  if (!offset) {
    ++refused_;  // names no real date and time
    return;
  }
  const bool regular = !last_report_ || gathered.star_at - *last_report_ >= kShortestReportGap;
  last_report_ = gathered.star_at;
  const PcInstant set_at{PcInstant::duration(last_set_.load())};
  const bool answer = gathered.star_at >= set_at && gathered.star_at - set_at < kAnswerGuard;
  if (!regular || answer) {
    return;
  }
  JudgedReport report;
  report.display_time = gathered.target_clock_text;
  report.pc_time = ClockText(pc_at_star);
  report.offset = std::chrono::nanoseconds(offset->offset_ns);
  report.star_at = gathered.star_at;
  events_.Reported(id_, report);
}

}  // namespace varnel::sync
