// One thread per display. Each opens its display's line (again after a pause while the display
// is away) and waits in the line's reads, so a display that floods, sends garbage, hangs or goes
// away holds no other. Each thread has a small stack of its own (small_stack_thread.h).
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "sync/drivers/blocking_read.h"
#include "sync/drivers/line_drivers.h"
#include "sync/drivers/small_stack_thread.h"

namespace varnel::sync {

namespace {

class DisplayThread {
 public:
  DisplayThread(std::size_t id, const DisplayConfig& config, const LineOpener& open,
                OpenCancel& cancel, DriverTiming timing, LineEvents& events)
      : config_(config),
        open_(open),
        cancel_(cancel),
        watch_(id, config, timing.serial_pause, events) {}
  ~DisplayThread() {
    RequestStop();
    thread_.Join();
  }
  DisplayThread(const DisplayThread&) = delete;
  DisplayThread& operator=(const DisplayThread&) = delete;

  void Start() {
    thread_.Start([this] { Run(); });
  }

  // Any thread: ends the thread soon (a read or pause in progress ends at once).
  void RequestStop() {
    const std::lock_guard<std::mutex> lock(stop_mutex_);
    stop_ = true;
    if (reading_ != nullptr) {
      reading_->Interrupt();
    }
    stop_cv_.notify_all();
  }

  std::optional<int> TryWrite(const char* data, int count) {
    const std::lock_guard<std::mutex> lock(line_mutex_);
    if (writable_ == nullptr) {
      return std::nullopt;
    }
    return writable_->Write(data, count, std::chrono::milliseconds(0));
  }

  void NoteSet(PcInstant at) { watch_.NoteSet(at); }
  void ChangeZone(const PcClockZone& zone) { watch_.ChangeZone(zone); }

 private:
  bool Pause(std::chrono::nanoseconds duration) {  // false when asked to stop
    std::unique_lock<std::mutex> lock(stop_mutex_);
    return !stop_cv_.wait_for(lock, duration, [this] { return stop_; });
  }

  bool Stopping() {
    const std::lock_guard<std::mutex> lock(stop_mutex_);
    return stop_;
  }

  // Sets the line the scheduler writes to and a stop interrupts; false once asked to stop.
  bool Hold(ClockLine* line) {
    {
      const std::lock_guard<std::mutex> lock(stop_mutex_);
      if (stop_ && line != nullptr) {
        return false;
      }
      reading_ = line;
    }
    const std::lock_guard<std::mutex> lock(line_mutex_);
    writable_ = line;
    return true;
  }

  void Run() {
    if (!Pause(watch_.FirstOpenDelay())) {
      return;
    }
    do {
      std::unique_ptr<ClockLine> line;
      try {
        line = open_(config_, cancel_);
      } catch (const std::exception& error) {
        if (Stopping()) {
          return;  // given up by the stop: no failure of the display's
        }
        watch_.OpenFailed(OpenFailureText(error));
      }
      if (line) {
        if (!Hold(line.get())) {
          return;  // the line closes on the way out, as it was found
        }
        watch_.Opened(*line, std::chrono::steady_clock::now());
        ReadUntilGone(*line, watch_,
                      [this](std::chrono::nanoseconds pause) { return Pause(pause); });
        Hold(nullptr);
        line.reset();
      }
    } while (Pause(watch_.NextPause()));
  }

  const DisplayConfig config_;
  const LineOpener& open_;
  OpenCancel& cancel_;
  DisplayJudge watch_;

  std::mutex line_mutex_;  // guards writable_ against the scheduler's writes
  ClockLine* writable_ = nullptr;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  ClockLine* reading_ = nullptr;  // under stop_mutex_: the line to interrupt

  SmallStackThread thread_;
};

class DisplayThreads final : public LineDrivers {
 public:
  DisplayThreads(const std::vector<DisplayConfig>& displays, LineOpener open, DriverTiming timing,
                 LineEvents& events)
      : open_(std::move(open)), timing_(timing), events_(events) {
    for (std::size_t id = 0; id < displays.size(); ++id) {
      threads_.push_back(
          std::make_unique<DisplayThread>(id, displays[id], open_, cancel_, timing, events));
    }
  }
  ~DisplayThreads() override { DisplayThreads::Stop(); }
  DisplayThreads(const DisplayThreads&) = delete;
  DisplayThreads& operator=(const DisplayThreads&) = delete;

  void Start(const std::function<bool()>& stopping) override {
    started_ = true;
    for (std::size_t started = 0; started < threads_.size() && !stopping(); ++started) {
      try {
        threads_[started]->Start();
      } catch (const std::system_error& error) {
        // Each display holds a thread and its stack: a 32-bit program runs out of address space
        // after some hundreds of them. Say how far it got, so the displays can be split.
        throw std::runtime_error(std::string(error.what()) + " (threads for " +
                                 std::to_string(started) + " of " +
                                 std::to_string(threads_.size()) +
                                 " displays started: split the displays between several syncs)");
      }
    }
  }

  void Stop() override {
    for (auto& thread : threads_) {
      if (thread) {
        thread->RequestStop();
      }
    }
    // After every thread knows of the stop: an open given up is then no failure to tell.
    cancel_.Cancel();
    threads_.clear();  // joins them: every line released, its control lines low
  }

  std::optional<int> TryWrite(std::size_t id, const char* data, int count) override {
    DisplayThread* thread = At(id);
    return thread != nullptr ? thread->TryWrite(data, count) : std::nullopt;
  }
  void NoteSet(std::size_t id, PcInstant at) override {
    if (DisplayThread* thread = At(id)) {
      thread->NoteSet(at);
    }
  }

  void Add(std::size_t id, const DisplayConfig& display) override {
    if (id > threads_.size()) {
      threads_.resize(id);  // ids given to other displays that could not be added
    }
    threads_.push_back(
        std::make_unique<DisplayThread>(id, display, open_, cancel_, timing_, events_));
    if (!started_) {
      return;
    }
    try {
      threads_.back()->Start();
    } catch (const std::system_error& error) {
      threads_.back().reset();
      events_.OpenFailed(id, std::string(error.what()) + " (no thread for the display)");
    }
  }
  void Remove(std::size_t id) override {
    if (id < threads_.size()) {
      threads_[id].reset();  // joins it: its line released
    }
  }
  void ChangeZone(std::size_t id, const PcClockZone& zone) override {
    if (DisplayThread* thread = At(id)) {
      thread->ChangeZone(zone);
    }
  }

 private:
  DisplayThread* At(std::size_t id) { return id < threads_.size() ? threads_[id].get() : nullptr; }

  const LineOpener open_;
  const DriverTiming timing_;
  LineEvents& events_;
  OpenCancel cancel_;  // before the threads, which use it to their end
  // By id; empty where a display was removed. Only the scheduler's thread changes it.
  std::vector<std::unique_ptr<DisplayThread>> threads_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<LineDrivers> MakeDisplayThreads(const std::vector<DisplayConfig>& displays,
                                                LineOpener open, DriverTiming timing,
                                                LineEvents& events) {
  return std::make_unique<DisplayThreads>(displays, std::move(open), timing, events);
}

}  // namespace varnel::sync
