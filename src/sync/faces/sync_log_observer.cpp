#include "sync/faces/sync_log_observer.h"

#include <chrono>
#include <cstdio>

#include "clock/report_offset.h"

namespace varnel::sync {

namespace {

// A row of the CSV per display per this, besides the verdict after each set.
constexpr std::chrono::seconds kCsvPeriod{60};

}  // namespace

void LogObserver::Started(std::size_t displays) {
  log_.Note("sync: keeping " + std::to_string(displays) + " display" + (displays == 1 ? "" : "s") +
            " right");
  if (!after_start_.empty()) {
    log_.Note(after_start_);
  }
}

void LogObserver::Stopped() { log_.Note("sync: stopped"); }

void LogObserver::PcClockSync(std::optional<bool> synced, bool allowed) {
  if (synced == false) {
    log_.Note(allowed ? "the PC clock is not synchronised: setting displays all the same "
                        "(allowed)"
                      : "the PC clock is not synchronised: no display is set until it is",
              LogEvent::kUnsynced);
  } else if (synced == true) {
    log_.Note("the PC clock is synchronised");
  }
}

void LogObserver::ClockJumped(const std::string& what) {
  log_.Note(what + ": every display is due");
}

void LogObserver::SetNowAsked(const std::string& which, const std::string& who) {
  log_.Note("set now asked for " + which + " by " + who);
}

void LogObserver::Reloaded(const ReloadOutcome& outcome) {
  if (outcome.source.empty()) {
    log_.Note("reload: started without a config file, nothing to reload");
    return;
  }
  if (!outcome.refused.empty()) {
    log_.Note("reload refused, the displays run on as they were: " + outcome.refused,
              LogEvent::kNotReloaded);
    return;
  }
  std::string text = "reloaded " + outcome.source + ": " + std::to_string(outcome.added) +
                     " added, " + std::to_string(outcome.removed) + " removed, " +
                     std::to_string(outcome.changed) + " changed, " +
                     std::to_string(outcome.unchanged) + " unchanged";
  if (!outcome.at_next_start.empty()) {
    text += "; ";
    for (std::size_t i = 0; i < outcome.at_next_start.size(); ++i) {
      text += (i > 0 ? ", " : "") + outcome.at_next_start[i];
    }
    text += outcome.at_next_start.size() == 1 ? " takes" : " take";
    text += " effect at the next start";
  }
  log_.Note(text, LogEvent::kReloaded);
}

void LogObserver::LineNotes(const DisplayRecord& display, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    log_.Event(display.name, note);
  }
}

void LogObserver::Opened(const DisplayRecord& display, bool back) {
  log_.Event(display.name, (back ? "back on " : "open ") + display.line,
             back ? LogEvent::kBack : LogEvent::kDetail);
}

void LogObserver::OpenFailed(const DisplayRecord& display, const std::string& why) {
  log_.Event(display.name, "cannot open " + display.line + ": " + why, LogEvent::kError);
}

void LogObserver::Gone(const DisplayRecord& display, const std::string& why) {
  log_.Event(display.name, "gone: " + why, LogEvent::kGone);
}

void LogObserver::Refused(const DisplayRecord& display, long long count) {
  log_.Event(display.name, "refused " + std::to_string(count) +
                               (count == 1 ? " packet that is" : " packets that are") +
                               " no clock report");
}

void LogObserver::NotSet(const DisplayRecord& display, DueReason reason, const std::string& why) {
  log_.Event(display.name, "not set (" + std::string(DueReasonText(reason)) + "): " + why,
             LogEvent::kError);
}

void LogObserver::Set(const DisplayRecord& display, const SetOutcome& outcome) {
  std::string text = "set (" + std::string(DueReasonText(outcome.reason));
  text += ") to " + outcome.time;
  const bool failed = outcome.sent < outcome.length;
  if (failed) {
    text += " failed: the line took " + std::to_string(outcome.sent) + " of " +
            std::to_string(outcome.length) + " bytes";
    if (!outcome.error.empty()) {
      text += ": " + outcome.error;
    }
  }
  log_.Event(display.name, text, failed ? LogEvent::kError : LogEvent::kSet);
}

void LogObserver::Judged(const DisplayRecord& display, const JudgedReport& report,
                         ReportKind kind) {
  const std::string seen = "offset " + OffsetText(report.offset.count(), 3) + " (display " +
                           report.display_time + ", PC " + report.pc_time + ")";
  switch (kind) {
    case ReportKind::kVerdictRight:
      log_.Event(display.name, "verdict: right, " + seen);
      break;
    case ReportKind::kVerdictOff:
      log_.Event(display.name, "verdict: off, " + seen, LogEvent::kVerdictOff);
      break;
    case ReportKind::kBeyond:
      log_.Event(display.name, "beyond the allowed offset: " + seen, LogEvent::kOffset);
      break;
    case ReportKind::kWithin:
      log_.Event(display.name, "within again: " + seen);
      break;
    case ReportKind::kSteady:
      break;
  }
}

void CsvObserver::Judged(const DisplayRecord& display, const JudgedReport& report,
                         ReportKind kind) {
  const SteadyTime now = std::chrono::steady_clock::now();
  const auto last = last_row_.find(display.name);
  const bool verdict = kind == ReportKind::kVerdictRight || kind == ReportKind::kVerdictOff;
  if (!verdict && last != last_row_.end() && now - last->second < kCsvPeriod) {
    return;
  }
  last_row_[display.name] = now;
  log_.Offset(display.name, report.pc_time, report.display_time,
              static_cast<double>(report.offset.count()) / 1e6);
}

}  // namespace varnel::sync
