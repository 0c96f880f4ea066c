#include "host/engine_run.h"

#include <exception>
#include <optional>
#include <utility>

#include "host/exit_codes.h"
#include "sync/faces/status_channel.h"

namespace varnel::host {

int ExitCodeOf(EngineFailure failure) {
  switch (failure) {
    case EngineFailure::kConfig:
    case EngineFailure::kCsv:
    case EngineFailure::kFaceSetup:
      return kExitUsage;  // the caller's to fix before it runs again
    case EngineFailure::kChannelBusy:
      return kExitCannotOpen;
    case EngineFailure::kRun:
      break;
  }
  return kExitLineFailed;
}

int RunEngine(sync::SyncConfig config, const std::string& config_path,
              const sync::SyncLog::Sink& log, const EngineHost& host) {
  const auto failed = [&host](EngineFailure failure, const std::exception& error) {
    host.tell(failure, error.what());
    return ExitCodeOf(failure);
  };
  try {
    sync::CheckDisplayPorts(config, config_path);
  } catch (const sync::SyncConfigError& error) {
    return failed(EngineFailure::kConfig, error);
  }
  std::optional<sync::SyncEngine> engine;
  try {
    engine.emplace(std::move(config), log);
  } catch (const std::exception& error) {
    return failed(EngineFailure::kCsv, error);
  }
  try {
    host.run(*engine);
  } catch (const sync::StatusChannelBusy& error) {
    return failed(EngineFailure::kChannelBusy, error);
  } catch (const sync::FaceSetupError& error) {
    return failed(EngineFailure::kFaceSetup, error);
  } catch (const std::exception& error) {
    return failed(EngineFailure::kRun, error);
  }
  return kExitOk;
}

}  // namespace varnel::host
