// What the service knows of one display, in one record: the status channel, the metrics and the
// commands that ask a running sync read copies of it. The scheduler's thread alone changes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "clock/drift_fit.h"
#include "clock/pc_wall_clock.h"

namespace varnel::sync {

enum class DisplayState {
  kOpening,    // its line has not been tried yet
  kAbsent,     // its line cannot be opened, or went away
  kConnected,  // its line is open; no report judged lately
  kReporting,  // reporting within its allowed offset
  kBeyond,     // reporting beyond its allowed offset
  kErroring,   // its line is open but a packet could not be written whole
};
inline constexpr DisplayState kAllDisplayStates[] = {
    DisplayState::kOpening,   DisplayState::kAbsent, DisplayState::kConnected,
    DisplayState::kReporting, DisplayState::kBeyond, DisplayState::kErroring};

// "opening", "absent", "connected", "reporting", "beyond", "erroring".
const char* DisplayStateText(DisplayState state);

// A report the display sent at its own change of second, judged against the PC clock.
struct JudgedReport {
  std::string display_time;  // "DD/MM/20YY,hh:mm:ss" as the display sent it
  std::string pc_time;       // the PC's wall clock (the display's zone) at the arrival of its "*"
  std::chrono::nanoseconds offset{0};  // display - PC: positive when the display is ahead
  PcInstant star_at{};                 // when the bytes holding its "*" were read
};

struct DisplayRecord {
  std::string name;
  std::string line;
  bool utc = false;  // it shows UTC, not local time
  std::string zone;  // "local" (the PC's), "UTC", "Asia/Tokyo"
  std::chrono::nanoseconds max_offset{0};
  std::chrono::seconds interval{0};
  DisplayState state = DisplayState::kOpening;

  std::optional<PcInstant> last_set_at;  // when the first byte of its last packet went
  std::string last_set_reason;           // "start", "interval", ...
  std::string last_set_verdict;          // "right", "off", "failed", or empty while awaited

  std::optional<JudgedReport> last_report;
  std::deque<JudgedReport> recent_reports;  // the last kRecentReports, oldest first
  DriftFit drift;                           // since its last set

  std::map<std::string, long long> sets;    // by reason
  std::map<std::string, long long> errors;  // by kind: "open", "gone", "write"
  long long reconnects = 0;
  long long refused = 0;  // packets that were no clock report

  static constexpr std::size_t kRecentReports = 16;

  // Drift in ppm, once the fit spans enough reports to mean something.
  std::optional<double> DriftPpm() const;
  long long Sets() const;
  long long Errors() const;
};

// How long after its last report a display that reported is still counted as reporting.
inline constexpr std::chrono::seconds kReportSilence{10};

// The record as it stands at `now`: a display whose reports stopped is connected, not reporting.
DisplayRecord AsOf(DisplayRecord record, PcInstant now);

}  // namespace varnel::sync
