// The reports of a display that a running sync holds, as the sync heard them: check and watch
// judge these instead of opening a port the sync has (which would fail: it is in use).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock/report_offset.h"
#include "line/clock_line.h"

namespace varnel::cli {

struct SyncReport {
  ReportOffset offset;
  std::int64_t at_ns = 0;  // when its "*" arrived, on the PC's clock (Unix time)
};

class SyncReportFeed {
 public:
  // Nothing when no sync runs on `channel` or none of its displays is named or on `port`.
  static std::optional<SyncReportFeed> Find(const std::string& channel, const std::string& port);

  const std::string& Display() const { return display_; }
  // The reports the sync heard since the last call (the first call: since `since`), oldest first.
  // False when the sync is no longer there.
  bool Newer(std::chrono::system_clock::time_point since, std::vector<SyncReport>* reports);

 private:
  SyncReportFeed(std::string channel, std::string display)
      : channel_(std::move(channel)), display_(std::move(display)) {}

  std::string channel_;
  std::string display_;
  std::optional<std::int64_t> last_ns_;
};

// A line with nothing on it, for the command's stop signal to interrupt while it waits between
// two questions to the sync. Interrupt is called from a signal handler: it only sets a flag,
// which the wait looks at every few milliseconds.
class IdleLine final : public ClockLine {
 public:
  int Write(const void* data, int count, std::chrono::milliseconds timeout) override;
  // Waits `timeout`; kInterrupted when interrupted.
  ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) override;
  void Interrupt() override;

 private:
  std::atomic<bool> interrupted_{false};
};

// How often check and watch ask the sync for new reports (a display reports once a second).
inline constexpr std::chrono::milliseconds kSyncPollPeriod{250};

}  // namespace varnel::cli
