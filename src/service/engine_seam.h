// The one place where the Windows service meets the sync engine: run the engine on a config file
// until told to stop, with the log going where the host says and a step of the PC clock or a
// change of the config, as the service manager tells of them, handed to the engine at once.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "sync/engine/sync_engine.h"
#include "sync/faces/sync_log.h"

namespace varnel::service {

// Shared by the host's control thread and the engine's; every member may be called from any
// thread, before, during or after RunEngine.
class EngineControl {
 public:
  void Stop();
  // The PC clock was stepped: every display is due at once, whether or not the engine's own
  // comparison of the clocks has seen it yet.
  void ClockStepped();
  // The config was changed (SERVICE_CONTROL_PARAMCHANGE): read afresh and applied display by
  // display; one that cannot be used changes nothing. Nothing while no engine runs.
  void Reload();

  // Called once the config has been read and the engine runs (or idles); not called when it
  // cannot start. Set before RunEngine.
  void WhenRunning(std::function<void()> hook);

  // The engine's side.
  void Running();
  void WaitForStop();
  // The running engine, run on the config at `config_path`; cleared when it ends.
  void Attach(sync::SyncEngine& engine, const std::string& config_path);
  void Detach();

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  sync::SyncEngine* engine_ = nullptr;
  std::string config_path_;
  std::function<void()> running_;
};

// Runs the displays of the config at `config_path`, its log lines to `out`, until `control` is
// told to stop; returns the exit code, the same as `varnel-clock sync` ends with for the same
// failure (host/engine_run.h). A config that is missing or names no display:
// "nothing to do", and it idles until stopped.
int RunEngine(const std::string& config_path, const sync::SyncLog::Sink& out,
              EngineControl& control);

}  // namespace varnel::service
