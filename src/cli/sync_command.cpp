// `varnel-clock sync`: keeps displays right until stopped (a service under systemd, a task at
// logon on Windows). The displays come from the command line or a config file; the log goes to
// standard output, one line per event.
#include <atomic>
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
    display.interval = sync::IntervalOf(options.interval_seconds);
    display.max_offset = sync::MaxOffsetOf(options.max_offset_seconds);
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
  // A closed standard output (`sync ... | head`) ends the run like a stop.
  std::atomic<sync::SyncService*> running{nullptr};
  std::optional<sync::SyncLog> log;
  try {
    log.emplace(sync::StandardOutputSink([&running] {
                  if (sync::SyncService* service = running.load()) {
                    service->Stop();
                  }
                }),
                config.csv_path);
  } catch (const std::exception& error) {
    // Found before anything starts: a CSV that cannot be written is the caller's to fix.
    (void)std::fprintf(stderr, "varnel-clock sync: %s %s\n",
                       options.csv_path.empty() ? "csv of the config:" : "--csv", error.what());
    return kExitUsage;
  }
  try {
    sync::SyncService service(std::move(config), sync::SystemSyncParts(&PcClockSynced), *log);
    running = &service;
    // Caught before any thread of the service starts (they start in Run), so that every thread
    // leaves the signals to this one.
    const sync::StopSignals stop([&service] { service.Stop(); });
    service.Run();
    running = nullptr;
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "varnel-clock sync: %s\n", error.what());
    return kExitLineFailed;
  }
  return kExitOk;
}

}  // namespace varnel::cli
