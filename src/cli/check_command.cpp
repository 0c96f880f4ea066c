// check PORT: listen to a display for a few seconds and judge its offset, as a monitoring plugin
// does (one status line, exit codes 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/check_verdict.h"
#include "cli/commands.h"
#include "cli/port_opening.h"
#include "cli/readings.h"
#include "host/stop_signals.h"
#include "line/report_listener.h"
#include "serial/serial_error.h"

namespace varnel::cli {

namespace {

const char* StatusName(int code) {
  switch (code) {
    case host::kExitOk:
      return "OK";
    case host::kExitWarning:
      return "WARNING";
    case host::kExitCritical:
      return "CRITICAL";
    default:
      return "UNKNOWN";
  }
}

// The offset of the report that came through fastest. Whatever holds a report up on its way
// (a busy PC, a USB adapter's latency timer) only ever makes the display look further behind,
// never ahead, so the least held-up report is the best measure.
std::optional<std::int64_t> BestOffset(const std::vector<ReportOffset>& offsets) {
  if (offsets.empty()) {
    return std::nullopt;
  }
  return std::max_element(
             offsets.begin(), offsets.end(),
             [](const ReportOffset& a, const ReportOffset& b) { return a.offset_ns < b.offset_ns; })
      ->offset_ns;
}

void Finish(const CheckOptions& options, CommandContext& context, int code, const std::string& why,
            const std::vector<ReportOffset>& offsets, const ReportListener* listener,
            const PcClockState& pc) {
  context.exit_code = code;
  const std::optional<std::int64_t> offset = BestOffset(offsets);
  if (context.json) {
    nlohmann::json reports = nlohmann::json::array();
    for (const ReportOffset& o : offsets) {
      reports.push_back(ReportJson(o));
    }
    PrintJson({{"command", "check"},
               {"port", options.port},
               {"status", StatusName(code)},
               {"exit_code", code},
               {"message", why},
               {"offset_ns", offset ? nlohmann::json(*offset) : nlohmann::json()},
               {"offset_ms", offset ? nlohmann::json(Milliseconds(*offset)) : nlohmann::json()},
               {"warn_s", options.warn_s},
               {"crit_s", options.crit_s},
               {"reports", reports},
               {"refused", listener ? listener->Refused() : 0},
               {"noise_bytes", listener ? listener->NoiseBytes() : 0},
               {"offset_method", kOffsetMethod},
               {"pc_clock", PcClockJson(pc)}});
    return;
  }
  std::cout << "VARNEL-CLOCK " << StatusName(code) << " - " << options.port << ": " << why;
  if (offset) {
    char perfdata[96];
    (void)std::snprintf(perfdata, sizeof perfdata, " | offset=%.6fs;%g;%g",
                        Milliseconds(*offset) / 1e3, options.warn_s, options.crit_s);
    std::cout << perfdata;
  }
  std::cout << "\nPC clock: " << PcClockText(pc) << '\n';
  if (listener != nullptr) {
    std::cout << "reports: " << offsets.size() << ", refused packets: " << listener->Refused()
              << ", noise bytes: " << listener->NoiseBytes() << '\n';
  }
  if (offset) {
    std::cout << "offset: " << kOffsetMethod << '\n';
  }
  std::cout.flush();
}

}  // namespace

void JudgeCheck(const CheckOptions& options, CommandContext& context,
                const std::vector<ReportOffset>& offsets, const ReportListener* listener,
                const PcClockState& pc, const std::string& through) {
  if (offsets.empty()) {
    char why[96];
    (void)std::snprintf(why, sizeof why, "no report from the display in %g s", options.listen_s);
    Finish(options, context, host::kExitUnknown, why + through, offsets, listener, pc);
    return;
  }
  const std::int64_t best = *BestOffset(offsets);
  const double size_s = std::fabs(static_cast<double>(best) * 1e-9);
  const int code = size_s > options.crit_s   ? host::kExitCritical
                   : size_s > options.warn_s ? host::kExitWarning
                                             : host::kExitOk;
  const std::string why = "offset " + OffsetText(best) + " (least delayed of " +
                          std::to_string(offsets.size()) + " report" +
                          (offsets.size() == 1 ? "" : "s") + through + ")";
  Finish(options, context, code, why, offsets, listener, pc);
}

void RunCheck(const CheckOptions& options, CommandContext& context) {
  const PcClockState pc = ReadPcClockState();
  if (CheckThroughSync(options, context, pc)) {
    return;
  }
  std::optional<LineAddress> address;
  try {
    address = ParseLineAddress(options.port);
  } catch (const BadLineAddress& error) {
    // A monitoring system reads the status line, a program the JSON: both say why.
    Complain({}, error.what());
    std::string why = error.what();
    if (why.rfind(options.port + ": ", 0) == 0) {
      why.erase(0, options.port.size() + 2);  // the status line names the port already
    }
    Finish(options, context, host::kExitUnknown, why, {}, nullptr, pc);
    return;
  }
  const std::unique_ptr<ClockLine> line = OpenOrComplain(*address, context, host::kExitUnknown);
  if (!line) {
    Finish(options, context, host::kExitUnknown, "the port cannot be opened", {}, nullptr, pc);
    return;
  }
  ClockLine& open_line = *line;
  const host::StopSignals stop([&open_line] { open_line.Interrupt(); });
  ReportListener listener(*line, CommandZone(options.utc, options.zone));
  std::vector<ReportOffset> offsets;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(options.listen_s));
  try {
    while (static_cast<int>(offsets.size()) < options.reports) {
      HeardReport heard;
      const Heard what = listener.Next(deadline, &heard);
      if (what == Heard::kInterrupted) {
        Finish(options, context, host::kExitUnknown, "interrupted", offsets, &listener, pc);
        return;
      }
      if (what == Heard::kGone) {
        Finish(options, context, host::kExitUnknown, "the line has gone (unplugged?)", offsets,
               &listener, pc);
        return;
      }
      if (what == Heard::kTimedOut) {
        break;
      }
      offsets.push_back(heard.offset);
    }
  } catch (const LineError& error) {
    Finish(options, context, host::kExitUnknown, error.what(), offsets, &listener, pc);
    return;
  }
  JudgeCheck(options, context, offsets, &listener, pc, "");
}

}  // namespace varnel::cli
