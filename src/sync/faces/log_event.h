// What a line of the sync log tells, handed to the log's sink beside the line itself, so that
// each sink does with it what its system expects (the journal's priority, an entry in the
// Windows Event Log) without reading the text back.
#pragma once

namespace varnel::sync {

enum class LogEvent {
  kDetail,       // what the log file keeps: opens, reports, notes of the service
  kStarted,      // the service has started
  kStopped,      // the service has stopped
  kIdle,         // the service has nothing to do
  kReloaded,     // the service applied its config read afresh
  kSet,          // a display was set
  kGone,         // a display's line has gone
  kBack,         // a display that was gone is back
  kOffset,       // a display's reports went beyond the allowed offset
  kVerdictOff,   // a display's first report after a set is beyond the allowed offset
  kUnsynced,     // the PC clock is not synchronised
  kError,        // a display cannot be opened or set, the service cannot run
  kConfigError,  // the config cannot be used
  kNotReloaded,  // the config read afresh cannot be used: the displays run on as they were
  kDropped,      // lines were dropped: the log's reader did not keep up
};

// syslog's numbers, which the journal takes from a "<N>" before a line.
enum class LogPriority { kError = 3, kWarning = 4, kInfo = 6 };

constexpr LogPriority PriorityOf(LogEvent event) {
  switch (event) {
    case LogEvent::kError:
    case LogEvent::kConfigError:
    case LogEvent::kNotReloaded:
      return LogPriority::kError;
    case LogEvent::kGone:
    case LogEvent::kOffset:
    case LogEvent::kVerdictOff:
    case LogEvent::kUnsynced:
    case LogEvent::kDropped:
      return LogPriority::kWarning;
    case LogEvent::kDetail:
    case LogEvent::kStarted:
    case LogEvent::kStopped:
    case LogEvent::kIdle:
    case LogEvent::kReloaded:
    case LogEvent::kSet:
    case LogEvent::kBack:
      break;
  }
  return LogPriority::kInfo;
}

}  // namespace varnel::sync
