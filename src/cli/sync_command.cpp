// `varnel-clock sync`: keeps displays right until stopped (a service under systemd, a task at
// logon on Windows). A thin host of the sync engine: the displays come from the command line or
// a config file; the log goes to standard output, one line per event.
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/command_failure.h"
#include "cli/commands.h"
#include "cli/readings.h"
#include "host/config_reload.h"
#include "host/engine_run.h"
#include "host/exit_codes.h"
#include "host/service_manager_notify.h"
#include "host/stop_signals.h"
#include "sync/engine/sync_config.h"
#include "sync/engine/sync_engine.h"
#include "sync/faces/status_protocol.h"

namespace varnel::cli {

namespace {

sync::SyncConfig ConfigOf(const SyncOptions& options) {
  sync::SyncConfig config;
  if (!options.config_path.empty()) {
    config = sync::LoadSyncConfig(options.config_path);
  }
  for (const std::string& port : options.ports) {
    // The port names the display in the log, the replies and the metrics, which need UTF-8, as
    // the config file is.
    if (!sync::IsUtf8Text(port)) {
      const std::string shown = nlohmann::json(port).dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);  // quoted, bad bytes replaced
      throw sync::SyncConfigError("port " + shown + ": not UTF-8 text");
    }
    sync::DisplayConfig display;
    display.name = port;
    display.port = port;
    display.zone = CommandZone(options.utc, options.zone);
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
  return config;
}

}  // namespace

int RunSync(const SyncOptions& options) {
  sync::SyncConfig config;
  try {
    config = ConfigOf(options);
  } catch (const sync::SyncConfigError& error) {
    TellFailure(options.json, "sync", error.what(), host::kExitUsage);
    return host::kExitUsage;
  }
  const bool csv_named_here = !options.csv_path.empty();
  // A closed standard output (`sync ... | head`) ends the run like a stop. Shared with the log's
  // writer, which may outlive this call when a reader that stopped reading holds it at the end.
  const auto running = std::make_shared<std::atomic<sync::SyncEngine*>>(nullptr);
  host::EngineHost this_host;
  this_host.tell = [csv_named_here, json = options.json](host::EngineFailure failure,
                                                         const std::string& what) {
    std::string said = what;
    if (failure == host::EngineFailure::kCsv) {
      said = (csv_named_here ? "--csv " : "csv of the config: ") + what;
    } else if (failure == host::EngineFailure::kChannelBusy) {
      said = what + "; this one does not start";
    }
    TellFailure(json, "sync", said, host::ExitCodeOf(failure));
  };
  this_host.run = [&running, &options](sync::SyncEngine& engine) {
    // Cleared however the run ends, before the engine it names is gone.
    struct Clear {
      std::atomic<sync::SyncEngine*>& running;
      ~Clear() { running = nullptr; }
    } const clear{*running};
    *running = &engine;
    // systemd's Type=notify and watchdog, when it started this run.
    host::ServiceManagerNotifier manager;
    // Caught before any thread of the engine's displays starts (they start in Run), so that
    // every such thread leaves the signals to this one.
    // SIGHUP reads the config afresh, with the command line's ports and options over it as at
    // the start.
    const host::StopSignals stop(
        [&engine, &manager] {
          manager.Stopping();
          engine.Stop();
        },
        [&engine] { engine.ReopenFiles(); },
        [&engine, &options] {
          engine.Reload(
              host::ReadForReload([&options] { return ConfigOf(options); }, options.config_path));
        });
    engine.Run(manager.HooksFor(engine));
    manager.Stopping();  // a run that ended of itself (its output closed)
  };
  return host::RunEngine(std::move(config), options.config_path,
                         sync::StandardOutputSink([running] {
                           if (sync::SyncEngine* started = running->load()) {
                             started->Stop();
                           }
                         }),
                         this_host);
}

}  // namespace varnel::cli
