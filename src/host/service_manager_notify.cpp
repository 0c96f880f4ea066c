#include "host/service_manager_notify.h"

#include <utility>

#include "sync/faces/displays_summary.h"

namespace varnel::host {

TurnNews::TurnNews(std::optional<std::chrono::microseconds> watchdog) : watchdog_(watchdog) {}

std::string TurnNews::At(Time now, const std::function<std::string()>& status) {
  std::string news;
  if (watchdog_ && (!fed_ || now - *fed_ >= *watchdog_ / 2)) {
    fed_ = now;
    news = "WATCHDOG=1";
  }
  if (!looked_ || now - *looked_ >= kStatusPeriod) {
    looked_ = now;
    std::string current = status();
    if (current != status_) {
      status_ = std::move(current);
      news += (news.empty() ? "" : "\n") + ("STATUS=" + status_);
    }
  }
  return news;
}

ServiceManagerNotifier::ServiceManagerNotifier(std::unique_ptr<NotifySocket> socket)
    : socket_(std::move(socket)), news_(socket_ ? socket_->Watchdog() : std::nullopt) {}

sync::SyncEngine::RunHooks ServiceManagerNotifier::HooksFor(const sync::SyncEngine& engine) {
  if (!socket_) {
    return {};
  }
  sync::SyncEngine::RunHooks hooks;
  hooks.ready = [this, &engine] {
    const std::string status = sync::DisplaysSummary(engine.Snapshot());
    news_.Told(status);
    socket_->Send("READY=1\nSTATUS=" + status);
  };
  hooks.turned = [this, &engine] {
    const std::string news = news_.At(std::chrono::steady_clock::now(), [&engine] {
      return sync::DisplaysSummary(engine.Snapshot());
    });
    if (!news.empty()) {
      socket_->Send(news);
    }
  };
  return hooks;
}

void ServiceManagerNotifier::Stopping() {
  if (socket_ && !stopping_.exchange(true)) {
    socket_->Send("STOPPING=1\nSTATUS=stopping: releasing the displays' lines");
  }
}

}  // namespace varnel::host
