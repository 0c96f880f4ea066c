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
#include "sync/engine/display_record.h"
#include "sync/faces/shown_text.h"
#include "sync/faces/status_keys.h"

namespace varnel::cli {

namespace {

namespace key = sync::status_key;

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
  const std::string state = display.value(key::kState, "");
  if (state == sync::DisplayStateText(sync::DisplayState::kReporting)) {
    return host::kExitOk;
  }
  if (state == sync::DisplayStateText(sync::DisplayState::kOpening) ||
      state == sync::DisplayStateText(sync::DisplayState::kConnected)) {
    return host::kExitWarning;
  }
  return host::kExitCritical;
}

void PrintTable(const nlohmann::json& displays) {
  std::printf("%-16s %-24s %-10s %-20s %-22s %7s %11s %9s %5s %6s\n", "DISPLAY", "LINE", "STATE",
              "ZONE", "LAST SET", "REPORT", "OFFSET ms", "DRIFT ppm", "SETS", "ERRORS");
  for (const nlohmann::json& d : displays) {
    const nlohmann::json& set = d[key::kLastSet];
    const nlohmann::json& report = d[key::kLastReport];
    const std::string last_set =
        set.is_object() ? set.value(key::kReason, "") + ", " + Ago(set[key::kAt]) + " ago" : "-";
    char offset[32] = "-";
    if (report.is_object()) {
      (void)std::snprintf(offset, sizeof offset, "%+.1f",
                          Milliseconds(report.value(key::kOffsetNs, std::int64_t{0})));
    }
    char drift[32] = "-";
    if (d[key::kDriftPpm].is_number()) {
      (void)std::snprintf(drift, sizeof drift, "%+.2f", d[key::kDriftPpm].get<double>());
    }
    const std::string zone = ZoneNameOf(d);
    std::printf("%-16s %-24s %-10s %-20s %-22s %7s %11s %9s %5lld %6lld\n",
                sync::ShownText(d.value(key::kName, "")).c_str(),
                sync::ShownText(d.value(key::kLine, "")).c_str(), d.value(key::kState, "").c_str(),
                sync::ShownText(zone).c_str(), last_set.c_str(),
                report.is_object() ? Ago(report[key::kAt]).c_str() : "-", offset, drift,
                d.value(key::kSetsTotal, 0LL), d.value(key::kErrorsTotal, 0LL));
  }
  (void)std::fflush(stdout);
}

// The exit code of a failed request: status is read by monitoring (UNKNOWN); a set-now refused
// says why by the code the other commands give for the same cause.
int FailureCode(const std::string& command, const nlohmann::json& reply) {
  if (command == "status") {
    return host::kExitUnknown;
  }
  const std::string cause = reply.value(key::kCause, "");
  if (cause == sync::set_now_cause::kRights) {
    return host::kExitNoPermission;
  }
  if (cause == sync::set_now_cause::kUnsynchronised) {
    return host::kExitNotSynced;
  }
  if (cause == sync::set_now_cause::kAbsent) {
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
  if (!reply->value(key::kOk, false)) {
    context.exit_code = FailureCode(command, *reply);
    TellFailure(context.json, command, reply->value(key::kError, ""), context.exit_code);
    return std::nullopt;
  }
  return reply;
}

}  // namespace

void RunStatus(const StatusOptions& options, CommandContext& context) {
  const std::optional<nlohmann::json> reply = Ask(
      "status", sync::status_request::Line(sync::status_request::kStatus, options.name), context);
  if (!reply) {
    return;
  }
  const nlohmann::json& displays = (*reply)[key::kDisplays];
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
  const std::string which = options.all ? sync::status_request::kAll : options.name;
  const std::optional<nlohmann::json> reply =
      Ask("sync-now", sync::status_request::Line(sync::status_request::kSetNow, which), context);
  if (!reply) {
    return;
  }
  // Of every display, those the sync cannot set now (absent) are named, and the run says so.
  const nlohmann::json not_set = reply->value(key::kNotSet, nlohmann::json::array());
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
    std::cerr << "varnel-clock sync-now: not set: " << display.value(key::kWhy, "") << '\n';
  }
}

}  // namespace varnel::cli
