// The log and the CSV as observers of the service: the log one line per event, the CSV the
// verdict after each set and one row per display a minute.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "sync/engine/sync_events.h"
#include "sync/engine/sync_plan.h"
#include "sync/faces/sync_log.h"

namespace varnel::sync {

class LogObserver final : public SyncObserver {
 public:
  explicit LogObserver(SyncLog& log) : log_(log) {}

  // A note of the host's, told right after the line that says the sync has started.
  void NoteAfterStart(std::string note) { after_start_ = std::move(note); }

  void Started(std::size_t displays) override;
  void Stopped() override;
  void PcClockSync(std::optional<bool> synced, bool allowed) override;
  void ClockJumped(const std::string& what) override;
  void SetNowAsked(const std::string& which, const std::string& who) override;
  void Reloaded(const ReloadOutcome& outcome) override;
  void LineNotes(const DisplayRecord& display, const std::vector<std::string>& notes) override;
  void Opened(const DisplayRecord& display, bool back) override;
  void OpenFailed(const DisplayRecord& display, const std::string& why) override;
  void Gone(const DisplayRecord& display, const std::string& why) override;
  void Refused(const DisplayRecord& display, long long count) override;
  void NotSet(const DisplayRecord& display, DueReason reason, const std::string& why) override;
  void Set(const DisplayRecord& display, const SetOutcome& outcome) override;
  void Judged(const DisplayRecord& display, const JudgedReport& report, ReportKind kind) override;

 private:
  SyncLog& log_;
  std::string after_start_;
};

class CsvObserver final : public SyncObserver {
 public:
  explicit CsvObserver(SyncLog& log) : log_(log) {}
  void Judged(const DisplayRecord& display, const JudgedReport& report, ReportKind kind) override;

 private:
  SyncLog& log_;
  std::map<std::string, SteadyTime> last_row_;
};

}  // namespace varnel::sync
