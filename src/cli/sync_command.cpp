// `varnel-clock sync`: keeps displays right until stopped (a service under systemd, a task at
// logon on Windows). The displays come from the command line or a config file; the log goes to
// standard output, one line per event.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "clock/pc_clock_state.h"
#include "line/clock_line.h"
#include "sync/stop_signals.h"
#include "sync/sync_config.h"
#include "sync/sync_service.h"

namespace varnel::cli {

namespace {

struct SyncOptions {
  std::vector<std::string> ports;
  std::string config_path;
  std::string csv_path;
  bool utc = false;
  bool allow_unsynced = false;
  double interval_seconds = static_cast<double>(sync::kDefaultInterval.count());
  double max_offset_seconds = static_cast<double>(sync::kDefaultMaxOffset.count()) / 1000;
};

// Every display's line must name a line before anything starts.
void CheckPorts(sync::SyncConfig& config, const std::string& source) {
  for (sync::DisplayConfig& display : config.displays) {
    try {
      display.network = ParseLineAddress(display.port).kind != LineAddress::Kind::kSerial;
    } catch (const BadLineAddress& error) {
      const std::string where =
          display.source_line > 0 ? source + ":" + std::to_string(display.source_line) + ": " : "";
      throw sync::SyncConfigError(where + "display \"" + display.name + "\": " + error.what());
    }
  }
}

sync::SyncConfig ConfigOf(const SyncOptions& options) {
  sync::SyncConfig config;
  if (!options.config_path.empty()) {
    config = sync::LoadSyncConfig(options.config_path);
  }
  for (const std::string& port : options.ports) {
    sync::DisplayConfig display;
    display.name = port;
    display.port = port;
    display.utc = options.utc;
    display.interval = std::chrono::seconds(static_cast<long long>(options.interval_seconds));
    display.max_offset =
        std::chrono::milliseconds(static_cast<long long>(options.max_offset_seconds * 1000));
    config.displays.push_back(display);
  }
  if (config.displays.empty()) {
    throw sync::SyncConfigError("no display: name ports or give --config FILE");
  }
  config.allow_unsynced = config.allow_unsynced || options.allow_unsynced;
  if (!options.csv_path.empty()) {
    config.csv_path = options.csv_path;
  }
  CheckPorts(config, options.config_path);
  return config;
}

std::optional<bool> PcClockSynced() {
  switch (ReadPcClockState().sync) {
    case PcClockState::Sync::kSynchronised:
      return true;
    case PcClockState::Sync::kUnsynchronised:
      return false;
    case PcClockState::Sync::kUnknown:
      break;
  }
  return std::nullopt;
}

int RunSync(const SyncOptions& options) {
  sync::SyncConfig config;
  try {
    config = ConfigOf(options);
  } catch (const sync::SyncConfigError& error) {
    (void)std::fprintf(stderr, "varnel-clock sync: %s\n", error.what());
    return kExitUsage;
  }
  try {
    sync::SyncLog log(sync::StandardOutputSink(), config.csv_path);
    sync::SyncService service(std::move(config), sync::SystemSyncParts(&PcClockSynced), log);
    // Caught before any thread of the service starts (they start in Run), so that every thread
    // leaves the signals to this one.
    const sync::StopSignals stop([&service] { service.Stop(); });
    service.Run();
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "varnel-clock sync: %s\n", error.what());
    return kExitLineFailed;
  }
  return kExitOk;
}

}  // namespace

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
                      "Displays from a TOML file ([display.NAME] tables with port, utc, "
                      "interval, max_offset; see the README)");
  command->add_flag("--utc", options->utc, "The displays named here show UTC, not local time");
  command
      ->add_option("--interval", options->interval_seconds,
                   "Seconds between two sets of a display named here (default 3600)")
      ->check(CLI::Range(static_cast<double>(sync::kShortestInterval.count()), 7 * 24 * 3600.0));
  command
      ->add_option("--max-offset", options->max_offset_seconds,
                   "Seconds a report may be off before the display is set again "
                   "(default 0.25)")
      ->check(CLI::Range(0.001, 3600.0));
  command->add_flag("--allow-unsynced", options->allow_unsynced,
                    "Set displays even while the PC clock is not synchronised");
  command->add_option("--csv", options->csv_path,
                      "Append the displays' offsets to this CSV file (the verdict after each set, "
                      "and one row per display a minute)");
  command->callback([options, &context] { context.exit_code = RunSync(*options); });
}

}  // namespace varnel::cli
