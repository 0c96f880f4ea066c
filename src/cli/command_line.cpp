// The command line of varnel-clock: its commands, their options and their help texts.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/commands.h"
#include "cli/readings.h"
#include "cli/service_command.h"
#include "cli/status_command_line.h"
#include "clock/pc_clock_zone.h"
#include "host/exit_codes.h"
#include "sync/engine/number_range.h"
#include "sync/engine/sync_config.h"
#include "sync/faces/http_listen.h"
#include "sync/faces/status_channel.h"
#include "varnel_version.h"

namespace varnel::cli {
namespace {

// What the numbers of set, check and watch may be (sync's are the config file's).
constexpr sync::NumberRange kOffsetLimitRange{0.0, 24 * 3600.0, "seconds"};
constexpr sync::NumberRange kListenRange{0.001, 24 * 3600.0, "seconds"};
constexpr sync::NumberRange kSilenceRange{0.001, 7 * 24 * 3600.0, "seconds"};
constexpr sync::NumberRange kReportsRange{1, 1000, ""};
constexpr sync::NumberRange kCountRange{0, 1e9, ""};

// The option's value must be a number within `range`, by the same rule as the config file's.
CLI::Validator Within(const sync::NumberRange& range) {
  return CLI::Validator(
      [range](std::string& text) {
        double value = 0;
        return sync::RangeProblem(text, range, &value);
      },
      sync::RangeText(range));
}

// The option's value must name a zone the system's data knows ("UTC", "Asia/Tokyo").
CLI::Validator KnownZone() {
  return CLI::Validator(
      [](std::string& name) -> std::string {
        try {
          (void)PcClockZone::Named(name);
          return "";
        } catch (const UnknownZone& error) {
          return error.what();
        }
      },
      "ZONE");
}

// --zone NAME beside --utc, which it stands in for.
void AddZoneOption(CLI::App& command, CLI::Option* utc, std::string& zone, const char* what) {
  command.add_option("--zone", zone, what)->check(KnownZone())->excludes(utc);
}

std::string SecondsText(double seconds) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

void AddPortArgument(CLI::App& command, std::string& port) {
  command.add_option("PORT", port, "COMn, a device path, tcp://HOST:PORT, rfc2217://...")
      ->required();
}

void AddListCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand(
      "list",
      "List the serial ports present: port name and device, free or held (and by which "
      "process, where that can be seen), USB vendor:product, manufacturer, product, serial "
      "number and the stable /dev/serial/by-id path. Opens no port.");
  list->add_flag("--probe", options->probe,
                 "Also open and close each port, as the window's list does, to tell whether it "
                 "can be opened now");
  list->callback([options, &context] { RunList(*options, context); });
}

void AddSetCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SetOptions>();
  CLI::App* set = app.add_subcommand(
      "set",
      "Wait for the PC clock's next second and send the display that time (the window's "
      "Update), then listen up to 3 s for the display's report and print the verdict: the "
      "display's time, the PC time at the arrival of its \"*\" and the offset.");
  AddPortArgument(*set, options->port);
  set->add_flag("--no-verify", options->no_verify, "Send only; do not listen for the report");
  CLI::Option* utc =
      set->add_flag("--utc", options->utc, "Send UTC instead of local time (displays kept in UTC)");
  AddZoneOption(*set, utc, options->zone,
                "Send the time of this zone (\"Asia/Tokyo\", \"UTC\") instead of the PC's");
  set->add_flag("--require-synced", options->require_synced,
                "Refuse to set (exit 8) unless the PC clock is synchronised");
  set->callback([options, &context] { RunSet(*options, context); });
}

void AddCheckCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand(
      "check",
      "Listen to the display's reports for a few seconds (nothing is sent) and judge its "
      "offset from the PC clock, as a monitoring plugin: exit 0 OK, 1 WARNING, 2 CRITICAL, "
      "3 UNKNOWN.");
  AddPortArgument(*check, options->port);
  check->add_option("-w,--warn", options->warn_s, "WARNING beyond this offset, in seconds")
      ->capture_default_str()
      ->check(Within(kOffsetLimitRange));
  check->add_option("-c,--crit", options->crit_s, "CRITICAL beyond this offset, in seconds")
      ->capture_default_str()
      ->check(Within(kOffsetLimitRange));
  check->add_option("--listen", options->listen_s, "Listen this long at most, in seconds")
      ->capture_default_str()
      ->check(Within(kListenRange));
  check->add_option("--reports", options->reports, "Stop listening after this many reports")
      ->capture_default_str()
      ->check(Within(kReportsRange));
  CLI::Option* utc =
      check->add_flag("--utc", options->utc, "Compare with UTC instead of local time");
  AddZoneOption(*check, utc, options->zone,
                "Compare with the time of this zone (\"Asia/Tokyo\") instead of the PC's");
  check->callback([options, &context] { RunCheck(*options, context); });
}

void AddWatchCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<WatchOptions>();
  CLI::App* watch = app.add_subcommand(
      "watch",
      "Print one line per report until Ctrl+C or SIGTERM: the PC time at the arrival of its "
      "\"*\", the display's time, the offset and, after 20 reports over 20 s, the drift (a "
      "least-squares fit over the run). Ends with a summary. Refused packets are counted, "
      "never fatal.");
  AddPortArgument(*watch, options->port);
  watch->add_option("--csv", options->csv_path, "Append the same rows to FILE (CSV)");
  watch
      ->add_option("--silence", options->silence_s,
                   "End (exit 5) after this many seconds without a report")
      ->capture_default_str()
      ->check(Within(kSilenceRange));
  watch->add_option("--count", options->count, "End after this many reports (0: never)")
      ->capture_default_str()
      ->check(Within(kCountRange));
  CLI::Option* utc =
      watch->add_flag("--utc", options->utc, "Compare with UTC instead of local time");
  AddZoneOption(*watch, utc, options->zone,
                "Compare with the time of this zone (\"Asia/Tokyo\") instead of the PC's");
  watch->callback([options, &context] { RunWatch(*options, context); });
}

void AddSyncCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SyncOptions>();
  CLI::App* command = app.add_subcommand(
      "sync",
      "Keep displays right until stopped: set each at start, when it comes back, every "
      "interval, when its reports are off, and right after the PC's local time jumps (a step "
      "of the clock, daylight saving). One log line per event on standard output.");
  command->add_option("ports", options->ports,
                      "Displays to keep right: COM5, /dev/ttyUSB0, tcp://HOST:PORT, "
                      "rfc2217://HOST:PORT (each named by its port in the log)");
  command->add_option("-c,--config", options->config_path,
                      "Displays from a TOML file ([display.NAME] tables with port, zone, utc, "
                      "interval, max_offset; see sync.toml(5))");
  CLI::Option* utc =
      command->add_flag("--utc", options->utc, "The displays named here show UTC, not local time");
  AddZoneOption(*command, utc, options->zone,
                "The displays named here show the time of this zone (\"Asia/Tokyo\")");
  command
      ->add_option("--interval", options->interval_seconds,
                   "Seconds between two sets of a display named here (default " +
                       SecondsText(static_cast<double>(sync::kDefaultInterval.count())) + ")")
      ->check(Within(sync::kIntervalRange));
  command
      ->add_option("--max-offset", options->max_offset_seconds,
                   "Seconds a report may be off before the display is set again (default " +
                       SecondsText(static_cast<double>(sync::kDefaultMaxOffset.count()) / 1000) +
                       ")")
      ->check(Within(sync::kMaxOffsetRange));
  command->add_flag("--allow-unsynced", options->allow_unsynced,
                    "Set displays even while the PC clock is not synchronised");
  command->add_option("--csv", options->csv_path,
                      "Append the displays' offsets to this CSV file (the verdict after each set, "
                      "and one row per display a minute)");
  command->add_option("--metrics-file", options->metrics_file,
                      "Rewrite this Prometheus text file every 15 s (for a textfile collector)");
  command
      ->add_option("--http", options->http_listen,
                   "Serve the status page, /metrics and /api/v1/status at ADDR:PORT (e.g. "
                   "127.0.0.1:10500; read-only)")
      ->check(CLI::Validator(
          [](const std::string& text) {
            try {
              (void)sync::ParseHttpListen(text);
            } catch (const sync::BadHttpListen& error) {
              return std::string(error.what());
            }
            return std::string();
          },
          "ADDR:PORT"));
  command->callback([options, &context] {
    options->status_socket = context.status_socket;
    options->json = context.json;
    context.exit_code = RunSync(*options);
  });
}

void AddServiceCommand(CLI::App& app, CommandContext& context) {
  auto action = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "service",
      "Windows: sync as the service VarnelClockSync, keeping the displays of "
      "%ProgramData%\\Varnel Setup Clock\\sync.toml right (install, uninstall, start, stop, "
      "reload: as administrator; status; run is what the service manager starts).");
  command->add_option("ACTION", *action, "install, uninstall, start, stop, reload, status or run")
      ->required()
      ->check(CLI::IsMember(
          std::vector<std::string>(std::begin(kServiceActions), std::end(kServiceActions))));
  command->callback([action, &context] { context.exit_code = RunServiceCommand(*action); });
}

// The command the command line named, or "varnel-clock" for none.
std::string CommandOf(const CLI::App& app) {
  const std::vector<CLI::App*> commands = app.get_subcommands();
  return commands.empty() ? "varnel-clock" : commands.front()->get_name();
}

// Whether --json was asked for: a command line that fails to parse may not have set the flag.
bool AsksJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg == "--json") {
      return true;
    }
  }
  return false;
}

int ParseFailure(const CLI::App& app, const CLI::ParseError& error, bool json) {
  const int code = app.exit(error);
  if (code == 0) {
    return host::kExitOk;  // --help, --version
  }
  // A monitoring system reads anything check says through the plugin codes.
  const CLI::App* check = app.get_subcommand_ptr("check").get();
  const int exit_code = check != nullptr && check->parsed() ? host::kExitUnknown : host::kExitUsage;
  if (json) {
    PrintJson({{"command", CommandOf(app)},
               {"ok", false},
               {"error", error.what()},
               {"exit_code", exit_code}});
  }
  return exit_code;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app(
      "Sets, checks and watches the clock of Varnel clock displays on serial ports: the same "
      "packets, timing and port handling as the Varnel Setup Clock window, for scripts, "
      "schedulers and monitoring.",
      "varnel-clock");
  app.set_version_flag("--version", "varnel-clock " VARNEL_VERSION);
  app.require_subcommand(0, 1);
  app.fallthrough();  // --json may stand after the command too
  app.footer(host::ExitCodeHelp());

  CommandContext context;
  app.add_flag("--json", context.json, "Print results as JSON (one object per line) for programs");
  app.add_option("--status-socket", context.status_socket,
                 "The status channel of sync (default " + sync::DefaultStatusChannel() + ")");

  AddListCommand(app, context);
  AddSetCommand(app, context);
  AddCheckCommand(app, context);
  AddWatchCommand(app, context);
  AddSyncCommand(app, context);
  AddStatusCommands(app, context);
  AddServiceCommand(app, context);

  try {
    app.parse(argc, argv);  // runs the command
  } catch (const CLI::ParseError& error) {
    return ParseFailure(app, error, AsksJson(argc, argv));
  }
  if (app.get_subcommands().empty()) {
    const char* const why = "a command is needed: list, set, check, watch or sync (see --help)";
    if (context.json) {
      PrintJson({{"command", "varnel-clock"},
                 {"ok", false},
                 {"error", why},
                 {"exit_code", host::kExitUsage}});
    } else {
      std::cerr << "varnel-clock: " << why << '\n';
    }
    return host::kExitUsage;
  }
  return context.exit_code;
}

}  // namespace varnel::cli
