// status [NAME]: how the displays of a running sync are doing, as a table like `chronyc sources`
// (or the sync's own records with --json), with the monitoring codes: 0 when every display
// reports within its allowed offset. sync-now NAME|--all: ask the sync to set displays at the
// next change of second.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/command_failure.h"
#include "cli/commands.h"
#include "cli/readings.h"
#include "cli/sync_client.h"
#include "clock/pc_wall_clock.h"
#include "sync/faces/shown_text.h"

namespace varnel::cli {

namespace {

double NowSeconds() {
  return std::chrono::duration<double>(PcClockNow().time_since_epoch()).count();
}

std::string Ago(const nlohmann::json& at) {
  if (!at.is_number()) {
    return "-";
  }
  const double seconds = std::max(0.0, NowSeconds() - at.get<double>());
  char text[32];
  if (seconds < 120) {
    (void)std::snprintf(text, sizeof text, "%.0fs", seconds);
  } else if (seconds < 7200) {
    (void)std::snprintf(text, sizeof text, "%.0fm", seconds / 60);
  } else if (seconds < 2 * 86400) {
    (void)std::snprintf(text, sizeof text, "%.0fh", seconds / 3600);
  } else {
    (void)std::snprintf(text, sizeof text, "%.0fd", seconds / 86400);
  }
  return text;
}

// The monitoring code of one display: reporting within its allowed offset is OK; on its way
// (opening, connected but not reporting yet) a WARNING; absent, beyond, erroring CRITICAL.
int CodeOf(const nlohmann::json& display) {
  const std::string state = display.value("state", "");
  if (state == "reporting") {
    return host::kExitOk;
  }
  if (state == "opening" || state == "connected") {
    return host::kExitWarning;
  }
  return host::kExitCritical;
}

void PrintTable(const nlohmann::json& displays) {
  std::printf("%-16s %-24s %-10s %-20s %-22s %7s %11s %9s %5s %6s\n", "DISPLAY", "LINE", "STATE",
              "ZONE", "LAST SET", "REPORT", "OFFSET ms", "DRIFT ppm", "SETS", "ERRORS");
  for (const nlohmann::json& d : displays) {
    const nlohmann::json& set = d["last_set"];
    const nlohmann::json& report = d["last_report"];
    const std::string last_set =
        set.is_object() ? set.value("reason", "") + ", " + Ago(set["at"]) + " ago" : "-";
    char offset[32] = "-";
    if (report.is_object()) {
      (void)std::snprintf(offset, sizeof offset, "%+.1f",
                          Milliseconds(report.value("offset_ns", std::int64_t{0})));
    }
    char drift[32] = "-";
    if (d["drift_ppm"].is_number()) {
      (void)std::snprintf(drift, sizeof drift, "%+.2f", d["drift_ppm"].get<double>());
    }
    // A sync from before zones tells only whether the display is in UTC.
    const std::string zone = d.value("zone", d.value("utc", false) ? "UTC" : "local");
    std::printf("%-16s %-24s %-10s %-20s %-22s %7s %11s %9s %5lld %6lld\n",
                sync::ShownText(d.value("name", "")).c_str(),
                sync::ShownText(d.value("line", "")).c_str(), d.value("state", "").c_str(),
                sync::ShownText(zone).c_str(), last_set.c_str(),
                report.is_object() ? Ago(report["at"]).c_str() : "-", offset, drift,
                d.value("sets_total", 0LL), d.value("errors_total", 0LL));
  }
  (void)std::fflush(stdout);
}

// The exit code of a failed request: status is read by monitoring (UNKNOWN); a set-now refused
// says why by the code the other commands give for the same cause.
int FailureCode(const std::string& command, const nlohmann::json& reply) {
  if (command == "status") {
    return host::kExitUnknown;
  }
  const std::string cause = reply.value("cause", "");
  if (cause == "rights") {
    return host::kExitNoPermission;
  }
  if (cause == "unsynchronised") {
    return host::kExitNotSynced;
  }
  if (cause == "absent") {
    return host::kExitCannotOpen;
  }
  return host::kExitUsage;
}

// The reply, or nothing after telling why (exit code set).
std::optional<nlohmann::json> Ask(const std::string& command, const std::string& request,
                                  CommandContext& context) {
  const std::string channel = StatusChannelOf(context);
  std::optional<nlohmann::json> reply;
  try {
    reply = AskRunningSync(channel, request);
  } catch (const std::exception& error) {
    context.exit_code = host::kExitUnknown;
    TellFailure(context.json, command, error.what(), context.exit_code);
    return std::nullopt;
  }
  if (!reply) {
    context.exit_code = host::kExitUnknown;
    TellFailure(context.json, command, "no sync is running (" + channel + ")", context.exit_code);
    return std::nullopt;
  }
  if (!reply->value("ok", false)) {
    context.exit_code = FailureCode(command, *reply);
    TellFailure(context.json, command, reply->value("error", ""), context.exit_code);
    return std::nullopt;
  }
  return reply;
}

}  // namespace

void RunStatus(const StatusOptions& options, CommandContext& context) {
  const std::optional<nlohmann::json> reply =
      Ask("status", options.name.empty() ? "status" : "status " + options.name, context);
  if (!reply) {
    return;
  }
  const nlohmann::json& displays = (*reply)["displays"];
  int code = host::kExitOk;
  for (const nlohmann::json& d : displays) {
    code = std::max(code, CodeOf(d));
  }
  context.exit_code = code;
  if (context.json) {
    nlohmann::json out = *reply;
    out["command"] = "status";
    out["exit_code"] = code;
    PrintJson(out);
    return;
  }
  PrintTable(displays);
}

void RunSyncNow(const SyncNowOptions& options, CommandContext& context) {
  if (options.all == !options.name.empty()) {
    context.exit_code = host::kExitUsage;
    TellFailure(context.json, "sync-now", "name one display or give --all", context.exit_code);
    return;
  }
  const std::string which = options.all ? "--all" : options.name;
  const std::optional<nlohmann::json> reply = Ask("sync-now", "set-now " + which, context);
  if (!reply) {
    return;
  }
  // Of every display, those the sync cannot set now (absent) are named, and the run says so.
  const nlohmann::json not_set = reply->value("not_set", nlohmann::json::array());
  context.exit_code = not_set.empty() ? host::kExitOk : host::kExitCannotOpen;
  if (context.json) {
    PrintJson({{"command", "sync-now"},
               {"ok", not_set.empty()},
               {"asked", which},
               {"not_set", not_set},
               {"exit_code", context.exit_code}});
    return;
  }
  std::cout << "asked: " << (options.all ? "every display" : options.name)
            << " is set at the next change of second" << std::endl;
  for (const nlohmann::json& display : not_set) {
    std::cerr << "varnel-clock sync-now: not set: " << display.value("why", "") << '\n';
  }
}

}  // namespace varnel::cli
