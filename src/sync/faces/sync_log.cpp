#include "sync/faces/sync_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "clock/civil_time.h"
#include "clock/pc_wall_clock.h"
#include "sync/faces/journal_stream.h"
#include "sync/faces/shown_text.h"
#include "sync/faces/standard_output.h"

namespace varnel::sync {

std::string LogTimeNow() {
  const CivilNanos now = PcCivilAt(PcClockNow(), PcClockZone::kLocal);
  const CivilFields f = FieldsOfSeconds(FloorDiv(now, kNanosPerSecond));
  const auto millis =
      static_cast<int>((now - FloorDiv(now, kNanosPerSecond) * kNanosPerSecond) / 1'000'000);
  char text[32];
  (void)std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month,
                      f.day, f.hour, f.minute, f.second, millis);
  return text;
}

SyncLog::SyncLog(Sink out, const std::string& csv_path)
    : out_(std::move(out), [](long long dropped) {
        return LogTimeNow() + " log: " + std::to_string(dropped) + " line" +
               (dropped == 1 ? "" : "s") + " dropped: the log's reader did not keep up";
      }) {
  if (!csv_path.empty()) {
    csv_ = std::make_unique<CsvFile>(csv_path);
  }
}

SyncLog::~SyncLog() = default;

void SyncLog::Event(const std::string& display, const std::string& text, LogEvent event) {
  Line(LogTimeNow() + " " + display + ": " + text, event);
}

void SyncLog::Note(const std::string& text, LogEvent event) {
  Line(LogTimeNow() + " " + text, event);
}

void SyncLog::Offset(const std::string& display, const std::string& pc_time,
                     const std::string& display_time, double offset_ms) {
  if (csv_ == nullptr) {
    return;
  }
  // The clock texts hold a comma between date and time; a space keeps them one column each
  // without quotes, as they have always been written.
  std::string pc = pc_time;
  std::string shown = display_time;
  std::replace(pc.begin(), pc.end(), ',', ' ');
  std::replace(shown.begin(), shown.end(), ',', ' ');
  char offset[32];
  (void)std::snprintf(offset, sizeof offset, "%.3f", offset_ms);
  std::string note;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    note = csv_->Append({pc, display, shown, offset});
  }
  if (!note.empty()) {
    Note(note);
  }
}

void SyncLog::ReopenFiles() {
  if (csv_ == nullptr) {
    return;
  }
  std::string note;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    note = csv_->Reopen();
  }
  Note(note);
}

// One line per event whatever the names hold: a line feed or a terminal's control in a port
// would break the line or steer the terminal that shows the journal.
void SyncLog::Line(const std::string& text, LogEvent event) { out_.Push(ShownText(text), event); }

SyncLog::Sink StandardOutputSink(std::function<void()> on_closed) {
  return [on_closed = std::move(on_closed), journal = StandardOutputIsJournal()](
             const std::string& line, LogEvent event) {
    // The journal takes a line's priority from a "<N>" before it; the line keeps its own time
    // all the same, so that `journalctl -o cat` and a log file read alike.
    const std::string priority =
        journal ? "<" + std::to_string(static_cast<int>(PriorityOf(event))) + ">" : std::string();
    if (!WriteStandardOutputLine(priority + line) && on_closed) {
      on_closed();
    }
  };
}

}  // namespace varnel::sync
