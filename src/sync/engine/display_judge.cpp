#include "sync/engine/display_judge.h"

#include <random>
#include <string>

#include "clock/report_offset.h"
#include "serial/serial_error.h"

namespace varnel::sync {

namespace {

// A display reports once a second at its own change of second. A report that follows the one
// before by much less did not come at a change of second (a flood, a report answering a packet):
// its arrival says nothing of the display's fraction of a second.
constexpr std::chrono::milliseconds kShortestReportGap{900};
constexpr std::chrono::seconds kRefusedReportPeriod{60};

}  // namespace

std::string OpenFailureText(const std::exception& failure) {
  const auto* serial = dynamic_cast<const SerialError*>(&failure);
  if (serial != nullptr && serial->Code() == kTooManyOpenFilesCode) {
    return std::string(failure.what()) + ": " + kTooManyOpenFilesText;
  }
  return failure.what();
}

DisplayJudge::DisplayJudge(std::size_t id, const DisplayConfig& config,
                           std::chrono::milliseconds serial_pause, LineEvents& events)
    : id_(id),
      events_(events),
      reopen_(config.address, serial_pause, std::random_device{}() ^ id),
      zone_(config.zone) {}

void DisplayJudge::ChangeZone(const PcClockZone& zone) {
  const std::lock_guard<std::mutex> lock(zone_mutex_);
  zone_ = zone;
}

void DisplayJudge::OpenFailed(const std::string& why) {
  if (why != last_open_error_) {
    last_open_error_ = why;
    events_.OpenFailed(id_, last_open_error_);
  }
}

void DisplayJudge::Opened(const ClockLine& line, SteadyTime now) {
  last_open_error_.clear();
  gatherer_ = ReportGatherer();
  refused_seen_ = 0;
  last_report_.reset();
  rate_.Restart(now);
  heard_ = now;
  events_.LineOpened(id_, line.Notes());
}

void DisplayJudge::Failed(const std::string& why) { events_.LineGone(id_, why); }

std::optional<SteadyTime> DisplayJudge::SilenceDeadline() const {
  const std::chrono::seconds silence = reopen_.SilenceLimit();
  if (silence.count() <= 0) {
    return std::nullopt;
  }
  return heard_ + silence;
}

bool DisplayJudge::Silent(SteadyTime now) {
  const std::optional<SteadyTime> deadline = SilenceDeadline();
  if (!deadline || now < *deadline) {
    return false;
  }
  events_.LineGone(id_, "nothing from the display for " +
                            std::to_string(reopen_.SilenceLimit().count()) +
                            " s: the connection is taken as dead");
  return true;
}

std::optional<std::chrono::nanoseconds> DisplayJudge::Took(const ReadResult& result,
                                                           const char* bytes, SteadyTime now) {
  if (result.status == ReadStatus::kGone) {
    events_.LineGone(id_, "the line went away");
    return std::nullopt;
  }
  if (result.status == ReadStatus::kData) {
    reopen_.Proved();  // the connection proved good: it carries the display's bytes
    heard_ = now;
    std::vector<GatheredReport> reports;
    gatherer_.Feed(bytes, result.bytes, PcClockNow(), reports);
    // A display reports once a second: several in one read waited in the line (the program was
    // stopped or starved), each for a time nothing tells, up to a second for the newest. Timed
    // by this read they would be judged off by as much; the next report read in time is judged.
    const bool read_in_time = reports.size() == 1;
    for (const GatheredReport& report : reports) {
      Judge(report, read_in_time);
    }
    refused_ += gatherer_.Refused() - refused_seen_;
    refused_seen_ = gatherer_.Refused();
    TellRefused(now);
  } else if (Silent(now)) {
    return std::nullopt;
  }
  // The line's own protocol bytes count against the read rate as much as the display's.
  const int spent = (result.status == ReadStatus::kData ? result.bytes : 0) + result.protocol_bytes;
  if (spent <= 0) {
    return std::chrono::nanoseconds(0);
  }
  return rate_.PauseAfter(spent, now);
}

// At most one line a minute for a display that sends garbage, the first at once.
void DisplayJudge::TellRefused(SteadyTime now) {
  if (refused_ == 0 || (refused_told_ && now - *refused_told_ < kRefusedReportPeriod)) {
    return;
  }
  events_.Refused(id_, refused_);
  refused_ = 0;
  refused_told_ = now;
}

void DisplayJudge::Judge(const GatheredReport& gathered, bool read_in_time) {
  PcClockZone zone = PcClockZone::kLocal;
  {
    const std::lock_guard<std::mutex> lock(zone_mutex_);
    zone = zone_;
  }
  const CivilNanos pc_at_star = PcCivilAt(gathered.star_at, zone);
  const std::optional<ReportOffset> offset = OffsetOfReport(gathered.target_clock_text, pc_at_star);
  if (!offset) {
    ++refused_;  // names no real date and time
    return;
  }
  const bool regular = !last_report_ || gathered.star_at - *last_report_ >= kShortestReportGap;
  last_report_ = gathered.star_at;
  const PcInstant set_at{PcInstant::duration(last_set_.load())};
  const bool answer = gathered.star_at >= set_at && gathered.star_at - set_at < kAnswerGuard;
  if (!regular || answer || !read_in_time) {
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
