// `varnel-clock sync`: keeps displays right until stopped (a service under systemd, a task at
// logon on Windows). A thin host of the sync engine: the displays come from the command line or
// a config file; the log goes to standard output, one line per event.
#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "cli/commands.h"
#include "host/stop_signals.h"
#include "sync/engine/sync_config.h"
#include "sync/engine/sync_engine.h"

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
  if (!options.status_socket.empty()) {
    config.status_socket = options.status_socket;
  }
  if (!options.metrics_file.empty()) {
    config.metrics_file = options.metrics_file;
  }
  if (!options.http_listen.empty()) {
    config.http_listen = options.http_listen;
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
    return host::kExitUsage;
  }
  // A closed standard output (`sync ... | head`) ends the run like a stop.
  std::atomic<sync::SyncEngine*> running{nullptr};
  std::optional<sync::SyncEngine> engine;
  try {
    engine.emplace(std::move(config), sync::StandardOutputSink([&running] {
                     if (sync::SyncEngine* started = running.load()) {
                       started->Stop();
                     }
                   }));
  } catch (const std::exception& error) {
    // Found before anything starts: a CSV that cannot be written is the caller's to fix.
    (void)std::fprintf(stderr, "varnel-clock sync: %s %s\n",
                       options.csv_path.empty() ? "csv of the config:" : "--csv", error.what());
    return host::kExitUsage;
  }
  try {
    running = &*engine;
    // Caught before any thread of the engine's displays starts (they start in Run), so that
    // every such thread leaves the signals to this one.
    const host::StopSignals stop([&engine] { engine->Stop(); });
    engine->Run();
    running = nullptr;
  } catch (const sync::StatusChannelBusy& error) {
    (void)std::fprintf(stderr, "varnel-clock sync: %s; this one does not start\n", error.what());
    return host::kExitCannotOpen;
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "varnel-clock sync: %s\n", error.what());
    return host::kExitLineFailed;
  }
  return host::kExitOk;
}

}  // namespace varnel::cli
