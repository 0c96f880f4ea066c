// The words of the status channel, written once for the sync that answers and the commands that
// ask: the requests, the keys of the JSON replies, and the causes of a refused set-now. The HTTP
// face serves the same document, and its page's script reads these keys too.
#pragma once

#include <string>

namespace varnel::sync {

// The requests: "status [NAME]", "set-now NAME|--all".
namespace status_request {
inline constexpr char kStatus[] = "status";
inline constexpr char kSetNow[] = "set-now";
inline constexpr char kAll[] = "--all";

// The line asking `verb` of the display `which` (of every one when empty).
inline std::string Line(const char* verb, const std::string& which) {
  return which.empty() ? verb : verb + (" " + which);
}
}  // namespace status_request

// Why a set-now was refused ("cause").
namespace set_now_cause {
inline constexpr char kRights[] = "rights";
inline constexpr char kUnknown[] = "unknown";
inline constexpr char kUnsynchronised[] = "unsynchronised";
inline constexpr char kAbsent[] = "absent";
}  // namespace set_now_cause

namespace status_key {
// Of every reply.
inline constexpr char kVersion[] = "version";
inline constexpr char kOk[] = "ok";
inline constexpr char kError[] = "error";
inline constexpr char kCause[] = "cause";
// Of a set-now's reply: whom it asked, and of every display those not set with why.
inline constexpr char kAsked[] = "asked";
inline constexpr char kNotSet[] = "not_set";
inline constexpr char kWhy[] = "why";
// Of a status reply.
inline constexpr char kPcClockSynchronised[] = "pc_clock_synchronised";
inline constexpr char kDisplays[] = "displays";
// Of one display.
inline constexpr char kName[] = "name";
inline constexpr char kLine[] = "line";
inline constexpr char kUtc[] = "utc";
inline constexpr char kZone[] = "zone";
inline constexpr char kState[] = "state";
inline constexpr char kMaxOffsetS[] = "max_offset_s";
inline constexpr char kIntervalS[] = "interval_s";
inline constexpr char kLastSet[] = "last_set";
inline constexpr char kLastReport[] = "last_report";
inline constexpr char kDriftPpm[] = "drift_ppm";
inline constexpr char kSets[] = "sets";
inline constexpr char kSetsTotal[] = "sets_total";
inline constexpr char kErrors[] = "errors";
inline constexpr char kErrorsTotal[] = "errors_total";
inline constexpr char kReconnects[] = "reconnects";
inline constexpr char kRefused[] = "refused";
inline constexpr char kReports[] = "reports";
// Of a display's last set.
inline constexpr char kReason[] = "reason";
inline constexpr char kVerdict[] = "verdict";
// Of a report (its "at" is also the last set's).
inline constexpr char kAt[] = "at";
inline constexpr char kAtNs[] = "at_ns";
inline constexpr char kPcTime[] = "pc_time";
inline constexpr char kDisplayTime[] = "display_time";
inline constexpr char kOffsetNs[] = "offset_ns";
inline constexpr char kOffsetS[] = "offset_s";
}  // namespace status_key

}  // namespace varnel::sync
