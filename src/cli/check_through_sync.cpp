// check NAME|PORT while a sync holds the display: the sync's port cannot be opened a second
// time, so the reports come from the sync. Those it heard within the last --listen seconds count;
// while there are fewer than --reports, check waits for more, up to --listen.
#include <chrono>
#include <vector>

#include "cli/check_verdict.h"
#include "cli/sync_client.h"
#include "cli/sync_reports.h"
#include "host/stop_signals.h"

namespace varnel::cli {

bool CheckThroughSync(const CheckOptions& options, CommandContext& context,
                      const PcClockState& pc) {
  std::optional<SyncReportFeed> feed = SyncReportFeed::Find(StatusChannelOf(context), options.port);
  if (!feed) {
    return false;
  }
  const auto listen = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options.listen_s));
  const auto deadline = std::chrono::steady_clock::now() + listen;
  const auto since = std::chrono::system_clock::now() -
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(listen);
  const std::string through = ", through the sync as display " + feed->Display();
  IdleLine pause;
  const host::StopSignals stop([&pause] { pause.Interrupt(); });
  std::vector<ReportOffset> offsets;
  for (;;) {
    std::vector<SyncReport> reports;
    const bool running = feed->Newer(since, &reports);
    for (const SyncReport& report : reports) {
      offsets.push_back(report.offset);
    }
    if (!running) {
      break;  // the sync stopped: judged on what it gave
    }
    if (static_cast<int>(offsets.size()) >= options.reports ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    char none[1];
    if (pause.Read(none, 0, kSyncPollPeriod).status == ReadStatus::kInterrupted) {
      break;  // judged on what the sync gave so far
    }
  }
  if (static_cast<int>(offsets.size()) > options.reports) {
    offsets.erase(offsets.begin(), offsets.end() - options.reports);
  }
  JudgeCheck(options, context, offsets, nullptr, pc, through);
  return true;
}

}  // namespace varnel::cli
