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
#include "host/engine_run.h"
#include "host/exit_codes.h"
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
  const bool csv_named_here = !options.csv_path.empty();
  // A closed standard output (`sync ... | head`) ends the run like a stop.
  std::atomic<sync::SyncEngine*> running{nullptr};
  host::EngineHost this_host;
  this_host.tell = [csv_named_here](host::EngineFailure failure, const std::string& what) {
    switch (failure) {
      case host::EngineFailure::kCsv:
        (void)std::fprintf(stderr, "varnel-clock sync: %s %s\n",
                           csv_named_here ? "--csv" : "csv of the config:", what.c_str());
        return;
      case host::EngineFailure::kChannelBusy:
        (void)std::fprintf(stderr, "varnel-clock sync: %s; this one does not start\n",
                           what.c_str());
        return;
      case host::EngineFailure::kConfig:
      case host::EngineFailure::kFaceSetup:
      case host::EngineFailure::kRun:
        break;
    }
    (void)std::fprintf(stderr, "varnel-clock sync: %s\n", what.c_str());
  };
  this_host.run = [&running](sync::SyncEngine& engine) {
    running = &engine;
    // Caught before any thread of the engine's displays starts (they start in Run), so that
    // every such thread leaves the signals to this one.
    const host::StopSignals stop([&engine] { engine.Stop(); });
    engine.Run();
    running = nullptr;
  };
  return host::RunEngine(std::move(config), options.config_path,
                         sync::StandardOutputSink([&running] {
                           if (sync::SyncEngine* started = running.load()) {
                             started->Stop();
                           }
                         }),
                         this_host);
}

}  // namespace varnel::cli
