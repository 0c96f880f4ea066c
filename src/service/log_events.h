// Which lines of the sync log are worth an entry in the Windows Event Log: the service's start
// and stop, a display set, gone or back, and errors. Reports and verdicts stay in the service's
// own log file only, so the Event Log gets a few entries a day, not one a second.
#pragma once

#include <optional>
#include <string>

namespace varnel::service {

enum class LogEvent {
  kStarted,      // informational
  kStopped,      // informational
  kIdle,         // informational: nothing to do
  kSet,          // informational
  kGone,         // warning
  kBack,         // warning
  kOffset,       // warning: a display's reports drifted beyond the allowed offset
  kError,        // error
  kConfigError,  // error
};

// The event a log line ("2024-03-05 14:07:10.012 hall: set (start) to ...") stands for, if any.
std::optional<LogEvent> EventOfLogLine(const std::string& line);

// The line without its leading time: the Event Log has its own.
std::string WithoutLogTime(const std::string& line);

}  // namespace varnel::service
