// What the service tells those who watch it: the log, the CSV, the status channel, the metrics.
// Every call comes from the scheduler's thread, one at a time, with the display's record as it
// stands after the event; an observer must return quickly (the displays wait for it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sync/engine/display_record.h"
#include "sync/engine/sync_plan.h"

namespace varnel::sync {

// How a judged report stands to the ones before it.
enum class ReportKind {
  kVerdictRight,  // the first after a set, within the allowed offset
  kVerdictOff,    // the first after a set, beyond it
  kBeyond,        // beyond the allowed offset, after reports within it
  kWithin,        // within it again
  kSteady,        // as the one before
};

struct SetOutcome {
  DueReason reason = DueReason::kNone;
  std::string time;  // the time sent, as the log shows it ("05/03/2024,14:07:10 UTC")
  int sent = 0;      // bytes the line took
  int length = 0;    // bytes of the packet
  std::string error;
};

// A reload of the config, as the engine took it: the displays counted by what it did to them.
struct ReloadOutcome {
  std::string source;   // the config file; empty: the sync was started without one
  std::string refused;  // why the config cannot be used: nothing was changed
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t changed = 0;  // in place: the line was kept
  std::size_t unchanged = 0;
  // Keys of the whole sync that changed but keep their value until the next start.
  std::vector<std::string> at_next_start;
};

class SyncObserver {
 public:
  virtual ~SyncObserver() = default;
  virtual void Started(std::size_t /*displays*/) {}
  virtual void Stopped() {}
  // The PC clock's synchronisation as the system tells it (nullopt: it does not say), when it
  // changes; `allowed`: displays are set whatever it is.
  virtual void PcClockSync(std::optional<bool> /*synced*/, bool /*allowed*/) {}
  virtual void ClockJumped(const std::string& /*what*/) {}
  virtual void SetNowAsked(const std::string& /*which*/, const std::string& /*who*/) {}
  virtual void Reloaded(const ReloadOutcome& /*outcome*/) {}

  virtual void LineNotes(const DisplayRecord& /*display*/,
                         const std::vector<std::string>& /*notes*/) {}
  virtual void Opened(const DisplayRecord& /*display*/, bool /*back*/) {}
  // Only when the reason changes, so a display that stays away is told of once.
  virtual void OpenFailed(const DisplayRecord& /*display*/, const std::string& /*why*/) {}
  virtual void Gone(const DisplayRecord& /*display*/, const std::string& /*why*/) {}
  virtual void Refused(const DisplayRecord& /*display*/, long long /*count*/) {}
  // Its packet could not go (still due); told once until one goes.
  virtual void NotSet(const DisplayRecord& /*display*/, DueReason /*reason*/,
                      const std::string& /*why*/) {}
  virtual void Set(const DisplayRecord& /*display*/, const SetOutcome& /*outcome*/) {}
  virtual void Judged(const DisplayRecord& /*display*/, const JudgedReport& /*report*/,
                      ReportKind /*kind*/) {}
};

}  // namespace varnel::sync
