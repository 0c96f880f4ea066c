#include "line/open_cancel.h"

#include <utility>

namespace varnel {

void OpenCancel::Cancel() {
  // The wakes are called under the lock, so no watched wait ends (and frees what its wake
  // touches) while it is being woken.
  const std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  for (const auto& wake : wakes_) {
    wake();
  }
}

bool OpenCancel::Cancelled() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

OpenCancel::Watch OpenCancel::WatchWith(std::function<void()> wake) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) {
    wake();
  }
  return Watch(this, wakes_.insert(wakes_.end(), std::move(wake)));
}

OpenCancel::Watch::~Watch() {
  if (owner_ != nullptr) {
    const std::lock_guard<std::mutex> lock(owner_->mutex_);
    owner_->wakes_.erase(entry_);
  }
}

OpenCancel::Watch::Watch(Watch&& other) noexcept : owner_(other.owner_), entry_(other.entry_) {
  other.owner_ = nullptr;
}

OpenCancel::Watch WatchIfGiven(OpenCancel* cancel, std::function<void()> wake) {
  return cancel != nullptr ? cancel->WatchWith(std::move(wake)) : OpenCancel::Watch();
}

}  // namespace varnel
