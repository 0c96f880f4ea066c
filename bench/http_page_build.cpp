// How long the HTTP face takes to build its answers for N displays, in process: the /metrics
// text, the page's first paint and the /api/v1/status document, each from a snapshot of records
// as a running sync holds them (reports, a set, counts).
//
//   http_page_build [N] [RUNS]     (defaults 2048 and 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sync/faces/http_status_page.h"
#include "sync/faces/metrics_text.h"
#include "sync/faces/status_protocol.h"

namespace {

using varnel::sync::DisplayRecord;

std::vector<DisplayRecord> Records(int n) {
  const varnel::PcInstant now = varnel::PcClockNow();
  std::vector<DisplayRecord> records(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    DisplayRecord& d = records[static_cast<std::size_t>(i)];
    d.name = "platform-" + std::to_string(i);
    d.line = "tcp://192.0.2." + std::to_string(i % 250) + ":" + std::to_string(4000 + i);
    d.state =
        i % 17 == 0 ? varnel::sync::DisplayState::kAbsent : varnel::sync::DisplayState::kReporting;
    d.max_offset = std::chrono::milliseconds(250);
    d.interval = std::chrono::seconds(3600);
    d.last_set_at = now - std::chrono::minutes(20);
    d.last_set_reason = "interval";
    d.last_set_verdict = "right";
    varnel::sync::JudgedReport report{"17/12/2026,20:25:11", "17/12/2026,20:25:11",
                                      std::chrono::microseconds(1200 + i), now};
    d.last_report = report;
    d.recent_reports.assign(DisplayRecord::kRecentReports, report);
    d.sets["start"] = 1;
    d.sets["interval"] = 12;
    d.errors["gone"] = i % 3;
  }
  return records;
}

double MedianMs(int runs, const std::function<std::size_t()>& build, std::size_t* bytes) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    *bytes = build();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  const std::vector<DisplayRecord> records = Records(n);
  std::size_t bytes = 0;
  std::printf("| answer at %d displays | median build (ms) | bytes |\n|---|---|---|\n", n);
  double ms = MedianMs(
      runs, [&] { return varnel::sync::MetricsText(records, true, "1.0").size(); }, &bytes);
  std::printf("| /metrics | %.2f | %zu |\n", ms, bytes);
  ms = MedianMs(
      runs,
      [&] {
        return varnel::sync::StatusPageHtml(records, true, "1.0", varnel::PcClockNow()).size();
      },
      &bytes);
  std::printf("| / (first paint) | %.2f | %zu |\n", ms, bytes);
  ms = MedianMs(
      runs, [&] { return varnel::sync::StatusJson(records, false, true).dump().size(); }, &bytes);
  std::printf("| /api/v1/status | %.2f | %zu |\n", ms, bytes);
  return 0;
}
