// One way for a host to run the sync engine, so that `varnel-clock sync` and the Windows service
// end the same failure with the same exit code. Each host says a failure in its own words (the
// command line on standard error, the service in its log); what the failure is, and the code it
// ends with, is decided here once.
#pragma once

#include <functional>
#include <string>

#include "sync/engine/sync_config.h"
#include "sync/engine/sync_engine.h"
#include "sync/faces/sync_log.h"

namespace varnel::host {

enum class EngineFailure {
  kConfig,       // the config cannot be used (a bad key, a port named twice...)
  kCsv,          // the CSV cannot be opened for appending
  kFaceSetup,    // the metrics file or the status channel the config names cannot be made
  kChannelBusy,  // another sync holds the status channel: this one does not start
  kRun,          // the engine could not run on (no thread to give, a line layer fault)
};

int ExitCodeOf(EngineFailure failure);

struct EngineHost {
  // Told once, of the failure that ends the run, with the error's own text.
  std::function<void(EngineFailure, const std::string& what)> tell;
  // Runs the engine made from the config: the host arranges its Stop (signals, the service
  // manager) around engine.Run().
  std::function<void(sync::SyncEngine& engine)> run;
};

// Checks the config's ports, makes the engine and lets the host run it; the exit code of how it
// ended (kExitOk once the engine has stopped).
int RunEngine(sync::SyncConfig config, const std::string& config_path,
              const sync::SyncLog::Sink& log, const EngineHost& host);

}  // namespace varnel::host
