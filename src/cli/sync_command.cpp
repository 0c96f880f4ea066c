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
#include "sync/host_parts.h"
#include "sync/stop_signals.h"
#include "sync/sync_config.h"
#include "sync/sync_service.h"

namespace varnel::cli {

namespace {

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
  sync::CheckDisplayPorts(config, options.config_path);
  return config;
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
    sync::SyncService service(std::move(config), sync::SystemSyncParts(&sync::PcClockSynced), log);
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
