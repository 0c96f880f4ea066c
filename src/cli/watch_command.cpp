// watch PORT: one line per report until stopped, with the drift once the run is long enough to
// tell, and a summary at the end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "cli/commands.h"
#include "cli/port_opening.h"
#include "cli/readings.h"
#include "cli/sync_client.h"
#include "cli/sync_reports.h"
#include "clock/drift_fit.h"
#include "host/stop_signals.h"
#include "line/report_listener.h"
#include "serial/serial_error.h"

namespace varnel::cli {

namespace {

// Below this a fit says more about the arrival jitter (a USB adapter's 16 ms) than the clock.
constexpr int kDriftMinReports = 20;
constexpr double kDriftMinSpanS = 20.0;

class OffsetStats {
 public:
  void Add(std::int64_t offset_ns) {
    ++count_;
    min_ = std::min(min_, offset_ns);
    max_ = std::max(max_, offset_ns);
    sum_ms_ += Milliseconds(offset_ns);
  }
  int Count() const { return count_; }
  std::int64_t Min() const { return min_; }
  std::int64_t Max() const { return max_; }
  double MeanMs() const { return count_ > 0 ? sum_ms_ / count_ : 0.0; }

 private:
  int count_ = 0;
  std::int64_t min_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t max_ = std::numeric_limits<std::int64_t>::min();
  double sum_ms_ = 0;
};

// The drift in ppm, NaN while the run is too short for the fit to tell.
double ShownDrift(const DriftFit& fit) {
  return fit.PpmOver(kDriftMinReports, kDriftMinSpanS).value_or(std::nan(""));
}

std::string DriftText(double ppm) {
  char text[32] = "-";
  if (!std::isnan(ppm)) {
    (void)std::snprintf(text, sizeof text, "%+.2f ppm", ppm);
  }
  return text;
}

nlohmann::json Nullable(double value) {
  return std::isnan(value) ? nlohmann::json() : nlohmann::json(value);
}

class Watch {
 public:
  Watch(const WatchOptions& options, CommandContext& context)
      : options_(options), context_(context) {}

  void Run();

 private:
  void RunThroughSync(SyncReportFeed& feed);
  bool Take(const ReportOffset& offset, std::int64_t at_ns);  // false when --count is reached
  void EndSilent();
  bool OpenCsv();
  void Row(const ReportOffset& offset);
  void Summary(const std::string& ending);

  const WatchOptions& options_;
  CommandContext& context_;
  std::ofstream csv_;
  DriftFit fit_;
  OffsetStats stats_;
  const ReportListener* listener_ = nullptr;
};

bool Watch::OpenCsv() {
  if (options_.csv_path.empty()) {
    return true;
  }
  csv_.open(options_.csv_path, std::ios::app);
  if (!csv_) {
    Complain({}, "--csv " + options_.csv_path + ": cannot be written");
    return false;
  }
  if (csv_.tellp() == 0) {
    csv_ << "pc_time_at_star,display_time,offset_ms,drift_ppm\n";
  }
  csv_.flush();
  return true;
}

void Watch::Row(const ReportOffset& offset) {
  const double drift = ShownDrift(fit_);
  if (context_.json) {
    nlohmann::json row = ReportJson(offset);
    row["drift_ppm"] = Nullable(drift);
    PrintJson(row);
  } else {
    std::cout << PcTimeText(offset.pc_at_star) << "  display " << DisplayTimeText(offset.display)
              << "  offset " << OffsetText(offset.offset_ns) << "  drift " << DriftText(drift)
              << std::endl;
  }
  if (csv_.is_open()) {
    char offset_ms[32];
    (void)std::snprintf(offset_ms, sizeof offset_ms, "%.3f", Milliseconds(offset.offset_ns));
    char drift_ppm[32] = "";
    if (!std::isnan(drift)) {
      (void)std::snprintf(drift_ppm, sizeof drift_ppm, "%.3f", drift);
    }
    csv_ << PcTimeText(offset.pc_at_star) << ',' << DisplayTimeText(offset.display) << ','
         << offset_ms << ',' << drift_ppm << '\n';
    csv_.flush();
  }
}

void Watch::Summary(const std::string& ending) {
  const std::int64_t refused = listener_ != nullptr ? listener_->Refused() : 0;
  const std::int64_t noise = listener_ != nullptr ? listener_->NoiseBytes() : 0;
  const double drift = ShownDrift(fit_);
  if (context_.json) {
    const bool any = stats_.Count() > 0;
    PrintJson({{"summary", true},
               {"port", options_.port},
               {"ended", ending},
               {"reports", stats_.Count()},
               {"refused", refused},
               {"noise_bytes", noise},
               {"offset_min_ms", any ? nlohmann::json(Milliseconds(stats_.Min())) : nullptr},
               {"offset_mean_ms", any ? nlohmann::json(stats_.MeanMs()) : nullptr},
               {"offset_max_ms", any ? nlohmann::json(Milliseconds(stats_.Max())) : nullptr},
               {"drift_ppm", Nullable(drift)},
               {"span_s", fit_.SpanSeconds()},
               {"offset_method", kOffsetMethod}});
    return;
  }
  std::cout << "--- " << options_.port << ": " << ending << '\n'
            << "reports " << stats_.Count() << ", refused packets " << refused << ", noise bytes "
            << noise << '\n';
  if (stats_.Count() > 0) {
    char line[160];
    (void)std::snprintf(line, sizeof line,
                        "offset min %+.1f / mean %+.1f / max %+.1f ms; drift %s over %.0f s",
                        Milliseconds(stats_.Min()), stats_.MeanMs(), Milliseconds(stats_.Max()),
                        DriftText(drift).c_str(), fit_.SpanSeconds());
    std::cout << line << '\n';
  }
  std::cout.flush();
}

void Watch::Run() {
  std::optional<SyncReportFeed> feed =
      SyncReportFeed::Find(StatusChannelOf(context_), options_.port);
  const std::optional<LineAddress> address =
      feed ? std::nullopt : AddressOrComplain(options_.port, context_, host::kExitUsage);
  if (!feed && !address) {
    return;
  }
  if (!OpenCsv()) {
    context_.exit_code = host::kExitUsage;
    return;
  }
  if (feed) {
    RunThroughSync(*feed);
    return;
  }
  const std::unique_ptr<ClockLine> line = OpenOrComplain(*address, context_, host::kExitCannotOpen);
  if (!line) {
    return;
  }
  ClockLine& open_line = *line;
  const host::StopSignals stop([&open_line] { open_line.Interrupt(); });
  ReportListener listener(*line, CommandZone(options_.utc, options_.zone));
  listener_ = &listener;
  const auto silence = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options_.silence_s));
  try {
    for (;;) {
      HeardReport heard;
      switch (listener.Next(std::chrono::steady_clock::now() + silence, &heard)) {
        case Heard::kReport:
          break;
        case Heard::kInterrupted:
          Summary("stopped");
          return;
        case Heard::kTimedOut:
          EndSilent();
          return;
        case Heard::kGone:
          Complain(options_.port, "the line has gone (display unplugged or switched off?)");
          Summary("the line has gone");
          context_.exit_code = host::kExitLineFailed;
          return;
      }
      if (!Take(heard.offset, heard.gathered.star_at.time_since_epoch().count())) {
        return;
      }
    }
  } catch (const LineError& error) {
    Complain(options_.port, error.what());
    Summary(error.what());
    context_.exit_code = host::kExitLineFailed;
  }
}

void Watch::EndSilent() {
  char why[96];
  (void)std::snprintf(why, sizeof why, "no report from the display for %g s", options_.silence_s);
  Complain(options_.port, why);
  Summary(why);
  context_.exit_code = host::kExitNoReport;
}

bool Watch::Take(const ReportOffset& offset, std::int64_t at_ns) {
  fit_.Add(at_ns, offset.offset_ns);
  stats_.Add(offset.offset_ns);
  Row(offset);
  if (!std::cout) {
    return false;  // standard output has gone (`watch ... | head`): nothing more to show
  }
  if (options_.count > 0 && stats_.Count() >= options_.count) {
    Summary("done");
    return false;
  }
  return true;
}

// The display is the sync's: its reports as the sync heard them, the same rows and summary.
void Watch::RunThroughSync(SyncReportFeed& feed) {
  if (!context_.json) {
    std::cout << "reports through the sync as display " << feed.Display() << std::endl;
  }
  IdleLine pause;
  const host::StopSignals stop([&pause] { pause.Interrupt(); });
  const auto silence = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options_.silence_s));
  const auto since = std::chrono::system_clock::now();
  auto last_heard = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<SyncReport> reports;
    if (!feed.Newer(since, &reports)) {
      Complain(options_.port, "the sync has stopped");
      Summary("the sync has stopped");
      context_.exit_code = host::kExitLineFailed;
      return;
    }
    for (const SyncReport& report : reports) {
      last_heard = std::chrono::steady_clock::now();
      if (!Take(report.offset, report.at_ns)) {
        return;
      }
    }
    if (std::chrono::steady_clock::now() - last_heard >= silence) {
      EndSilent();
      return;
    }
    char none[1];
    if (pause.Read(none, 0, kSyncPollPeriod).status == ReadStatus::kInterrupted) {
      Summary("stopped");
      return;
    }
  }
}

}  // namespace

void RunWatch(const WatchOptions& options, CommandContext& context) {
  Watch(options, context).Run();
}

}  // namespace varnel::cli
