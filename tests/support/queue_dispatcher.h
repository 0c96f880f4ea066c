// The tests' UI thread: tasks posted from the port's watcher thread wait in a queue until the
// test runs them on its own thread, as a front end's message loop would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "serial/ui_dispatcher.h"

namespace varnel::testing {

class QueueDispatcher final : public UiDispatcher {
 public:
  void Post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_all();
  }

  // Runs the tasks queued now (not those they post meanwhile); returns how many ran.
  int RunPending() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(queue_);
    }
    for (auto& task : batch) {
      task();
    }
    return static_cast<int>(batch.size());
  }

  // Runs tasks as they arrive until `done()` holds or `timeout` passes; returns done().
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
          return done();
        }
      }
      RunPending();
    }
    return true;
  }

  std::size_t Queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace varnel::testing
