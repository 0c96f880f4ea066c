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

}  // namespace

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

}  // namespace varnel::cli
