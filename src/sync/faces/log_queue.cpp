#include "sync/faces/log_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace varnel::sync {

// Held by the writer as well: a writer given up at the end may still be in the sink, and finds
// its queue there when the sink lets it go.
struct LogQueue::Shared {
  Sink out;
  std::function<std::string(long long)> dropped_line;
  std::mutex mutex;
  std::condition_variable added;
  std::condition_variable written;
  std::deque<std::pair<std::string, LogEvent>> lines;
  long long dropped = 0;
  bool writing = false;
  bool ending = false;
  bool given_up = false;
  std::thread writer;

  void TellDroppedLocked() {
    if (dropped > 0) {
      lines.emplace_back(dropped_line(dropped), LogEvent::kDropped);
      dropped = 0;
    }
  }

  void Write() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      added.wait(lock, [this] { return !lines.empty() || ending; });
      if (lines.empty() || given_up) {
        return;
      }
      const std::pair<std::string, LogEvent> line = std::move(lines.front());
      lines.pop_front();
      writing = true;
      lock.unlock();
      out(line.first, line.second);
      lock.lock();
      writing = false;
      written.notify_all();
    }
  }
};

LogQueue::LogQueue(Sink out, std::function<std::string(long long)> dropped_line,
                   std::size_t capacity, std::chrono::milliseconds flush_deadline)
    : shared_(std::make_shared<Shared>()), capacity_(capacity), flush_deadline_(flush_deadline) {
  shared_->out = std::move(out);
  shared_->dropped_line = std::move(dropped_line);
}

LogQueue::~LogQueue() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.writer.joinable()) {
    return;
  }
  s.TellDroppedLocked();
  s.ending = true;
  s.added.notify_all();
  if (s.written.wait_for(lock, flush_deadline_, [&s] { return s.lines.empty() && !s.writing; })) {
    lock.unlock();
    s.writer.join();
    return;
  }
  s.given_up = true;
  s.lines.clear();
  // Still in the sink: it keeps `shared_` alive and returns from the sink to nothing more.
  s.writer.detach();
}

void LogQueue::Push(std::string line, LogEvent event) {
  Shared& s = *shared_;
  const std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.writer.joinable()) {
    s.writer = std::thread([shared = shared_] { shared->Write(); });
  }
  if (s.lines.size() >= capacity_) {
    ++s.dropped;
    return;
  }
  s.TellDroppedLocked();
  s.lines.emplace_back(std::move(line), event);
  s.added.notify_one();
}

}  // namespace varnel::sync
