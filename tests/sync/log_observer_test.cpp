// What each line of the log tells its sinks: the journal sorts by it and the Event Log takes its
// few entries by it, so a display's name or a reason's text can never make one line pass for
// another.
#include "sync/faces/sync_log_observer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::sync {
namespace {

struct Case {
  const char* what;
  std::function<void(LogObserver&, const DisplayRecord&)> tell;
  const char* line_ends;
  LogEvent event;
};

TEST(LogObserverTest, EveryLineCarriesWhatItTells) {
  JudgedReport report;
  report.display_time = "05/03/24,14:07:11";
  report.pc_time = "05/03/2024,14:07:11.002";
  SetOutcome sent;
  sent.reason = DueReason::kStart;
  sent.time = "05/03/2024,14:07:11";
  sent.sent = 25;
  sent.length = 25;
  SetOutcome cut = sent;
  cut.sent = 3;
  const std::vector<Case> cases = {
      {"first open", [](LogObserver& o, const DisplayRecord& d) { o.Opened(d, false); },
       "config: open COM3", LogEvent::kDetail},
      {"back", [](LogObserver& o, const DisplayRecord& d) { o.Opened(d, true); },
       "config: back on COM3", LogEvent::kBack},
      {"cannot open",
       [](LogObserver& o, const DisplayRecord& d) { o.OpenFailed(d, "no such device"); },
       "config: cannot open COM3: no such device", LogEvent::kError},
      {"gone", [](LogObserver& o, const DisplayRecord& d) { o.Gone(d, "removed"); },
       "config: gone: removed", LogEvent::kGone},
      {"set", [&sent](LogObserver& o, const DisplayRecord& d) { o.Set(d, sent); },
       "config: set (start) to 05/03/2024,14:07:11", LogEvent::kSet},
      {"set cut short", [&cut](LogObserver& o, const DisplayRecord& d) { o.Set(d, cut); },
       "failed: the line took 3 of 25 bytes", LogEvent::kError},
      {"not set",
       [](LogObserver& o, const DisplayRecord& d) { o.NotSet(d, DueReason::kStart, "busy"); },
       "config: not set (start): busy", LogEvent::kError},
      {"verdict right",
       [&report](LogObserver& o, const DisplayRecord& d) {
         o.Judged(d, report, ReportKind::kVerdictRight);
       },
       "PC 05/03/2024,14:07:11.002)", LogEvent::kDetail},
      {"verdict off",
       [&report](LogObserver& o, const DisplayRecord& d) {
         o.Judged(d, report, ReportKind::kVerdictOff);
       },
       "PC 05/03/2024,14:07:11.002)", LogEvent::kVerdictOff},
      {"beyond",
       [&report](LogObserver& o, const DisplayRecord& d) {
         o.Judged(d, report, ReportKind::kBeyond);
       },
       "PC 05/03/2024,14:07:11.002)", LogEvent::kOffset},
      {"refused", [](LogObserver& o, const DisplayRecord& d) { o.Refused(d, 2); },
       "config: refused 2 packets that are no clock report", LogEvent::kDetail},
      {"unsynchronised", [](LogObserver& o, const DisplayRecord&) { o.PcClockSync(false, false); },
       "no display is set until it is", LogEvent::kUnsynced},
      {"stopped", [](LogObserver& o, const DisplayRecord&) { o.Stopped(); }, "sync: stopped",
       LogEvent::kDetail},
  };
  // A display named like a line of the service itself is still a display.
  DisplayRecord display;
  display.name = "config";
  display.line = "COM3";
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, LogEvent>> lines;
    {
      // The lines reach the sink on the log's writer thread, all of them by its end.
      SyncLog log(
          [&lines](const std::string& line, LogEvent event) { lines.emplace_back(line, event); },
          "");
      LogObserver observer(log);
      c.tell(observer, display);
    }
    ASSERT_EQ(lines.size(), 1U) << c.what;
    const std::string& line = lines[0].first;
    const std::string ends = c.line_ends;
    EXPECT_TRUE(line.size() >= ends.size() &&
                line.compare(line.size() - ends.size(), ends.size(), ends) == 0)
        << c.what << ": " << line;
    EXPECT_EQ(lines[0].second, c.event) << c.what;
  }
}

TEST(LogObserverTest, TheJournalSeesErrorsWarningsAndTheRest) {
  EXPECT_EQ(PriorityOf(LogEvent::kError), LogPriority::kError);
  EXPECT_EQ(PriorityOf(LogEvent::kConfigError), LogPriority::kError);
  EXPECT_EQ(PriorityOf(LogEvent::kGone), LogPriority::kWarning);
  EXPECT_EQ(PriorityOf(LogEvent::kOffset), LogPriority::kWarning);
  EXPECT_EQ(PriorityOf(LogEvent::kSet), LogPriority::kInfo);
  EXPECT_EQ(PriorityOf(LogEvent::kDetail), LogPriority::kInfo);
}

}  // namespace
}  // namespace varnel::sync
