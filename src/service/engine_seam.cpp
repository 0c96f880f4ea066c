#include "service/engine_seam.h"

#include <exception>
#include <fstream>
#include <utility>

#include "host/config_reload.h"
#include "host/engine_run.h"
#include "host/exit_codes.h"
#include "sync/engine/sync_config.h"
#include "sync/engine/sync_engine.h"

namespace varnel::service {

// The engine is called under the lock, so that it is never called once gone (Detach waits).
void EngineControl::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (engine_ != nullptr) {
      engine_->Stop();
    }
  }
  stopped_.notify_all();
}

void EngineControl::ClockStepped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (engine_ != nullptr) {
    engine_->ClockStepped();
  }
}

// Read under the lock too: a config is small, and the engine may not go meanwhile.
void EngineControl::Reload() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (engine_ != nullptr) {
    engine_->Reload(
        host::ReadForReload([this] { return sync::LoadSyncConfig(config_path_); }, config_path_));
  }
}

void EngineControl::WhenRunning(std::function<void()> hook) {
  const std::lock_guard<std::mutex> lock(mutex_);
  running_ = std::move(hook);
}

void EngineControl::Running() {
  std::function<void()> hook;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    hook = running_;
  }
  if (hook) {
    hook();
  }
}

void EngineControl::WaitForStop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_.wait(lock, [this] { return stop_; });
}

void EngineControl::Attach(sync::SyncEngine& engine, const std::string& config_path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  engine_ = &engine;
  config_path_ = config_path;
  if (stop_) {
    engine.Stop();  // a stop that came while the engine was starting
  }
}

void EngineControl::Detach() {
  const std::lock_guard<std::mutex> lock(mutex_);
  engine_ = nullptr;
}

namespace {

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

int Idle(sync::SyncLog& log, const std::string& why, EngineControl& control) {
  log.Note("nothing to do: " + why, sync::LogEvent::kIdle);
  control.WaitForStop();
  log.Note("sync: stopped");
  return host::kExitOk;
}

// Leaves `control` before the engine it names is gone, however the run ends.
class Detaching {
 public:
  explicit Detaching(EngineControl& control) : control_(control) {}
  ~Detaching() { control_.Detach(); }
  Detaching(const Detaching&) = delete;
  Detaching& operator=(const Detaching&) = delete;

 private:
  EngineControl& control_;
};

}  // namespace

int RunEngine(const std::string& config_path, const sync::SyncLog::Sink& out,
              EngineControl& control) {
  sync::SyncConfig config;
  bool nothing_to_do = !Exists(config_path);
  if (!nothing_to_do) {
    try {
      config = sync::LoadSyncConfig(config_path);
    } catch (const sync::NoDisplayError&) {
      nothing_to_do = true;  // as the example config that an installer leaves
    } catch (const sync::SyncConfigError& error) {
      sync::SyncLog(out, "").Note(std::string("config: ") + error.what(),
                                  sync::LogEvent::kConfigError);
      return host::ExitCodeOf(host::EngineFailure::kConfig);
    }
  }
  if (nothing_to_do) {
    try {
      sync::SyncLog log(out, config.csv_path);
      control.Running();
      return Idle(
          log,
          Exists(config_path) ? config_path + " names no display" : "there is no " + config_path,
          control);
    } catch (const std::exception& error) {
      sync::SyncLog(out, "").Note(std::string("cannot run: ") + error.what(),
                                  sync::LogEvent::kError);
      return host::ExitCodeOf(host::EngineFailure::kCsv);
    }
  }
  host::EngineHost service_host;
  service_host.tell = [&out](host::EngineFailure failure, const std::string& what) {
    const bool config_fault = failure == host::EngineFailure::kConfig;
    sync::SyncLog(out, "").Note(
        (config_fault ? "config: " : "cannot run: ") + what,
        config_fault ? sync::LogEvent::kConfigError : sync::LogEvent::kError);
  };
  service_host.run = [&control, &config_path](sync::SyncEngine& engine) {
    control.Running();
    control.Attach(engine, config_path);
    const Detaching detaching(control);
    engine.Run();
  };
  return host::RunEngine(std::move(config), config_path, out, service_host);
}

}  // namespace varnel::service
