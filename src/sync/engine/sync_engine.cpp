#include "sync/engine/sync_engine.h"

#include <utility>

#include "clock/pc_clock_state.h"
#include "line/clock_line.h"
#include "sync/drivers/open_files_limit.h"
#include "sync/engine/scheduler.h"
#include "sync/faces/http_face.h"
#include "sync/faces/metrics_file.h"
#include "sync/faces/status_protocol.h"
#include "sync/faces/sync_log_observer.h"
#include "varnel_version.h"

namespace varnel::sync {

namespace {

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

SyncParts PartsTurning(const std::function<void()>& turned) {
  SyncParts parts = SystemSyncParts(&PcClockSynced);
  parts.turned = [&turned] {
    if (turned) {
      turned();
    }
  };
  return parts;
}

}  // namespace

struct SyncEngine::Parts {
  Parts(SyncConfig config, SyncLog::Sink sink)
      : log(std::move(sink), config.csv_path),
        log_observer(log),
        csv_observer(log),
        status_path(config.status_socket),
        metrics_path(config.metrics_file),
        http_listen(config.http_listen),
        service(std::move(config), PartsTurning(turned)) {
    service.AddObserver(log_observer);
    service.AddObserver(csv_observer);
  }

  // The host's, set for each Run.
  std::function<void()> turned;
  SyncLog log;
  LogObserver log_observer;
  CsvObserver csv_observer;
  std::string status_path;
  std::string metrics_path;
  std::string http_listen;
  Scheduler service;
  std::unique_ptr<StatusServer> status;
  std::unique_ptr<MetricsWriter> metrics;
  std::unique_ptr<HttpFace> http;
};

SyncEngine::SyncEngine(SyncConfig config, SyncLog::Sink log) {
  try {
    parts_ = std::make_unique<Parts>(std::move(config), std::move(log));
  } catch (const std::runtime_error& error) {
    throw FaceSetupError(error.what());  // the CSV: nothing else of the parts opens a file
  }
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::Run(RunHooks hooks) {
  Scheduler& service = parts_->service;
  parts_->turned = std::move(hooks.turned);
  if (const std::optional<std::string> short_of = RaiseOpenFilesLimit(service.Snapshot().size())) {
    parts_->log.Note(*short_of);
  }
  if (const std::string why = ReadPcClockState().unknown_why; !why.empty()) {
    parts_->log.Note("cannot tell whether the PC clock is synchronised (" + why +
                         "): displays are set as if it were",
                     LogEvent::kUnsynced);
  }
  const bool named = !parts_->status_path.empty();
  const std::string path = named ? parts_->status_path : DefaultStatusChannel();
  try {
    parts_->status = std::make_unique<StatusServer>(
        path, [&service](const std::string& request, const StatusPeer& peer) {
          return StatusReply(request, peer, service);
        });
  } catch (const StatusChannelBusy&) {
    throw;
  } catch (const std::runtime_error& error) {
    if (named) {
      throw FaceSetupError(error.what());
    }
    // The default's folder is made by the service manager; a sync started by hand runs without.
    parts_->log_observer.NoteAfterStart(std::string("no status channel: ") + error.what());
  }
  if (!parts_->metrics_path.empty()) {
    try {
      parts_->metrics =
          std::make_unique<MetricsWriter>(parts_->metrics_path, parts_->service, VARNEL_VERSION);
    } catch (const std::runtime_error& error) {
      parts_->status.reset();
      throw FaceSetupError(error.what());
    }
  }
  if (!parts_->http_listen.empty()) {
    try {
      parts_->http = std::make_unique<HttpFace>(ParseHttpListen(parts_->http_listen),
                                                parts_->service, VARNEL_VERSION);
    } catch (const std::runtime_error& error) {
      parts_->metrics.reset();
      parts_->status.reset();
      throw FaceSetupError(error.what());
    }
  }
  if (hooks.ready) {
    hooks.ready();
  }
  parts_->service.Run();
  parts_->http.reset();
  parts_->metrics.reset();  // written a last time with every display released
  parts_->status.reset();
}

void SyncEngine::Stop() { parts_->service.Stop(); }
void SyncEngine::ClockStepped() { parts_->service.ClockStepped(); }
void SyncEngine::ReopenFiles() { parts_->log.ReopenFiles(); }
void SyncEngine::Reload(ReloadRequest request) {
  if (request.config) {
    if (const std::optional<std::string> short_of =
            RaiseOpenFilesLimit(request.config->displays.size())) {
      parts_->log.Note(*short_of);
    }
  }
  parts_->service.Reload(std::move(request));
}
bool SyncEngine::RequestSetNow(const std::string& name, const std::string& who) {
  return parts_->service.RequestSetNow(name, who);
}
std::vector<DisplayRecord> SyncEngine::Snapshot() const { return parts_->service.Snapshot(); }

}  // namespace varnel::sync
