#include "service/engine_seam.h"

#include <exception>
#include <fstream>
#include <utility>
#include <vector>

#include "cli/exit_codes.h"
#include "sync/host_parts.h"
#include "sync/sync_config.h"
#include "sync/sync_service.h"

namespace varnel::service {

// The engine's own watch, plus the steps the service manager tells of. When both see the same
// step it is reported once.
class EngineControl::StepAwareWatch final : public sync::ClockJumpWatch {
 public:
  StepAwareWatch(std::unique_ptr<sync::ClockJumpWatch> inner,
                 std::shared_ptr<std::atomic<bool>> stepped)
      : inner_(std::move(inner)), stepped_(std::move(stepped)) {}

  std::vector<sync::ClockJump> Poll() override {
    std::vector<sync::ClockJump> jumps = inner_->Poll();
    if (!stepped_->exchange(false)) {
      return jumps;
    }
    for (const sync::ClockJump& jump : jumps) {
      if (jump.reason == sync::DueReason::kClockStep) {
        return jumps;
      }
    }
    jumps.push_back({sync::DueReason::kClockStep, "PC clock stepped (the system tells)"});
    return jumps;
  }

 private:
  std::unique_ptr<sync::ClockJumpWatch> inner_;
  std::shared_ptr<std::atomic<bool>> stepped_;
};

// The engine's stop and wake are called under the lock, so that they never outlive the engine
// (Detach waits for them).
void EngineControl::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (engine_stop_) {
      engine_stop_();
    }
  }
  stopped_.notify_all();
}

void EngineControl::ClockStepped() {
  stepped_->store(true);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (engine_wake_) {
    engine_wake_();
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

void EngineControl::Attach(std::function<void()> stop) {
  const std::lock_guard<std::mutex> lock(mutex_);
  engine_stop_ = std::move(stop);
  if (stop_) {
    engine_stop_();  // a stop that came while the engine was starting
  }
}

void EngineControl::Detach() {
  const std::lock_guard<std::mutex> lock(mutex_);
  engine_stop_ = nullptr;
  engine_wake_ = nullptr;
}

std::unique_ptr<sync::ClockJumpWatch> EngineControl::WrapWatch(
    std::unique_ptr<sync::ClockJumpWatch> inner, std::function<void()> wake) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    engine_wake_ = std::move(wake);
  }
  return std::make_unique<StepAwareWatch>(std::move(inner), stepped_);
}

namespace {

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

int Idle(sync::SyncLog& log, const std::string& why, EngineControl& control) {
  log.Note("nothing to do: " + why);
  control.WaitForStop();
  log.Note("sync: stopped");
  return cli::kExitOk;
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
  if (Exists(config_path)) {
    try {
      config = sync::LoadSyncConfig(config_path);
      sync::CheckDisplayPorts(config, config_path);
    } catch (const sync::NoDisplayError&) {
      // Idles below, as the example config that an installer leaves does.
    } catch (const sync::SyncConfigError& error) {
      sync::SyncLog(out, "").Note(std::string("config: ") + error.what());
      return cli::kExitUsage;
    }
  }
  try {
    sync::SyncLog log(out, config.csv_path);
    control.Running();
    if (config.displays.empty()) {
      return Idle(
          log,
          Exists(config_path) ? config_path + " names no display" : "there is no " + config_path,
          control);
    }
    sync::SyncParts parts = sync::SystemSyncParts(&sync::PcClockSynced);
    parts.open_clock_watch = [&control,
                              system = parts.open_clock_watch](const std::function<void()>& wake) {
      return control.WrapWatch(system(wake), wake);
    };
    sync::SyncService engine(std::move(config), std::move(parts), log);
    control.Attach([&engine] { engine.Stop(); });
    const Detaching detaching(control);
    engine.Run();
  } catch (const std::exception& error) {
    sync::SyncLog(out, "").Note(std::string("cannot run: ") + error.what());
    return cli::kExitLineFailed;
  }
  return cli::kExitOk;
}

}  // namespace varnel::service
