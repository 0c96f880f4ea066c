#include "serial/rx_hand_over.h"

namespace varnel {

bool RxHandOver::Offer() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) {
    return false;
  }
  offered_ = true;
  return true;
}

bool RxHandOver::AwaitHandled() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (!offered_ && !serving_); });
  return !stopping_;
}

bool RxHandOver::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!offered_) {
    return false;
  }
  offered_ = false;
  serving_ = true;
  return true;
}

void RxHandOver::Handled() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    serving_ = false;
  }
  changed_.notify_all();
}

void RxHandOver::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void RxHandOver::AwaitServedByClose() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only Close serves an offer once stopping; an event a handler is running (serving_ without
  // close_serving_) may be the one closing the port, so it is not waited for.
  changed_.wait(lock, [this] { return !stopping_ || (!offered_ && !close_serving_); });
}

void RxHandOver::Finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void RxHandOver::ServeUntilFinished(const std::function<void()>& serve) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return offered_ || finished_; });
    if (!offered_) {
      return;  // finished, nothing left to serve
    }
    offered_ = false;
    close_serving_ = true;
    lock.unlock();
    serve();
    lock.lock();
    close_serving_ = false;
    changed_.notify_all();
  }
}

}  // namespace varnel
