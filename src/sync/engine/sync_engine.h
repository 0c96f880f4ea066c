// The sync engine as its hosts run it: the command line (`varnel-clock sync`) and the Windows
// service are thin hosts of this. The host reads a config, makes an engine, arranges for Stop
// (signals, the service control manager), and calls Run on a thread of its own.
//
//   SyncConfig config = LoadSyncConfig(path);    // or built from the command line
//   CheckDisplayPorts(config, path);             // throws SyncConfigError
//   SyncEngine engine(std::move(config), sink);  // throws runtime_error
//   ... host arranges engine.Stop() ...
//   engine.Run();                                // until Stop; throws StatusChannelBusy
//
// The engine owns the displays (their line drivers and scheduler), the log (each line to `sink`),
// the CSV, the status channel, the metrics file and the HTTP face the config names.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/engine/display_record.h"
#include "sync/engine/sync_config.h"
#include "sync/faces/status_channel.h"
#include "sync/faces/sync_log.h"

namespace varnel::sync {

// A face the config names (a CSV, the metrics file, a status channel) cannot be made: the
// caller's to fix, found before any display is touched.
class FaceSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SyncEngine {
 public:
  // Starts no thread (a host may block signals after it). FaceSetupError for a CSV that cannot
  // be opened.
  SyncEngine(SyncConfig config, SyncLog::Sink log);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Until Stop(); returns with every line released and the status channel closed. First takes
  // the status channel (the config's, else the system's default), so a second sync on the same
  // channel throws StatusChannelBusy here, before any display is touched, and the first runs on.
  // Where the default channel cannot be made (its folder is missing: a sync started by hand) the
  // engine runs without one and logs so. FaceSetupError for a named channel, a metrics file or
  // an HTTP address that cannot be made.
  //
  // What a host's service manager is told (systemd's readiness and watchdog).
  struct RunHooks {
    // Once, when the faces are up and the displays are about to be opened.
    std::function<void()> ready;
    // On the scheduler's thread, each time round its loop (at least once a second); must return
    // at once.
    std::function<void()> turned;
  };
  void Run(RunHooks hooks = {});
  // Any thread, any moment.
  void Stop();
  // Any thread: the PC clock was stepped (SERVICE_CONTROL_TIMECHANGE); every display is due.
  void ClockStepped();
  // Any thread: the files the engine appends to (the CSV) are opened again at their paths, after
  // a rotation. The metrics file is made anew at each write anyway.
  void ReopenFiles();
  // Any thread: the config read afresh (or why it cannot be), applied display by display while
  // the engine runs (Scheduler::Reload). The faces made at the start keep their settings.
  void Reload(ReloadRequest request);
  // Any thread: set the display (every display for an empty name) at the next change of second.
  bool RequestSetNow(const std::string& name, const std::string& who);
  std::vector<DisplayRecord> Snapshot() const;

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace varnel::sync
