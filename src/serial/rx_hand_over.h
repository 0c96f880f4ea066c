// Where the port's watcher thread and the UI thread meet for one received-characters event at a
// time. It is shared (shared_ptr) by the port, its watcher and every task the watcher posts, so a
// task that reaches the UI thread after the port has closed, or after it was destroyed, finds
// nothing offered and does nothing, without touching the port.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace varnel {

class RxHandOver {
 public:
  // Watcher: an event is about to be posted. False once the port is stopping: post nothing.
  bool Offer();
  // Watcher: waits until the UI thread has handled the offered event, or the port is stopping
  // (then false). It never waits for a handler once stopping, so a handler that closes the port
  // cannot deadlock with it.
  bool AwaitHandled();

  // UI thread: takes the offered event for handling. False when there is none: it was served
  // already, inside Close, and once the watcher has finished none is ever offered again.
  bool Take();
  // UI thread: the taken event has been handled; wakes the watcher.
  void Handled();

  // UI thread, closing: the watcher must end.
  void Stop();
  // Watcher, before it stops listening: when the port is closing with an event offered, waits
  // until Close has served it, so the bytes that event announced are still there to be read.
  void AwaitServedByClose();
  // Watcher, as it ends.
  void Finish();
  // UI thread, closing: waits for Finish() while running `serve` for an event the watcher has
  // offered meanwhile, since that task may sit behind this very call in the UI queue.
  void ServeUntilFinished(const std::function<void()>& serve);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool offered_ = false;
  bool serving_ = false;
  bool close_serving_ = false;  // Close is running an offered event itself
  bool stopping_ = false;
  bool finished_ = false;
};

}  // namespace varnel
