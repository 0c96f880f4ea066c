// What `varnel-clock sync` tells the service manager that started it (systemd, Type=notify):
// READY=1 once its faces are up, a STATUS= line that says how the displays stand, WATCHDOG=1
// while the scheduler turns (from its loop, never from a timer of its own, so that a scheduler
// stuck anywhere starves the watchdog), STOPPING=1 on the way out. Nothing at all when no
// manager listens.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/notify_socket.h"
#include "sync/engine/sync_engine.h"

namespace varnel::host {

// What is said each time round the scheduler's loop: WATCHDOG=1 once every half of the
// watchdog's period, as sd_watchdog_enabled(3) advises, and the status line when it has changed,
// looked at no more than once a second (a look copies every display's record).
class TurnNews {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kStatusPeriod{1};

  explicit TurnNews(std::optional<std::chrono::microseconds> watchdog);
  // The assignments to send at `now` ("" for none); `status` is called only when it is looked at.
  std::string At(Time now, const std::function<std::string()>& status);
  // The status line told already (with READY=1).
  void Told(const std::string& status) { status_ = status; }

 private:
  std::optional<std::chrono::microseconds> watchdog_;
  std::optional<Time> fed_;
  std::optional<Time> looked_;
  std::string status_;
};

class ServiceManagerNotifier {
 public:
  // The manager named by the environment (NOTIFY_SOCKET, WATCHDOG_USEC, WATCHDOG_PID).
  explicit ServiceManagerNotifier(
      std::unique_ptr<NotifySocket> socket = NotifySocket::FromEnvironment());

  // The hooks of a Run of `engine`, which outlives the run.
  sync::SyncEngine::RunHooks HooksFor(const sync::SyncEngine& engine);
  // Any thread, any number of times: said once.
  void Stopping();

 private:
  std::unique_ptr<NotifySocket> socket_;
  TurnNews news_;
  std::atomic<bool> stopping_{false};
};

}  // namespace varnel::host
