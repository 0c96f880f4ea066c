// Linux: one event loop reads every open line. A display reports once a second, and at the change
// of second all of them do: a thread per display would wake thousands of threads a second to read
// a dozen bytes each, and at the change of second they would fight the scheduler for the cores.
// The loop waits on every open line's descriptor at once (epoll, level-triggered), reads what is
// there without waiting, and keeps the pauses (the next open, the read rate, the silence of a
// network line) in a queue of timers.
//
// Opens block (a connect and the RFC 2217 negotiation wait seconds for a server; a serial open
// looks through /proc for other holders of the device), so they run on opener threads, made when
// opens wait and no opener is idle, ending after a while with none to do. Opens that run at the
// same time share one look through /proc, so a start of thousands of displays opens many at
// once. A serial device whose last open failed is looked for by the loop itself (one stat())
// until it is there again: unplugged displays cost no opener. Every line here has a descriptor
// to wait on (ClockLine::WaitHandle); one without cannot be waited on and is closed as failed.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "sync/drivers/absent_device.h"
#include "sync/drivers/line_drivers.h"
#include "sync/drivers/small_stack_thread.h"

namespace varnel::sync {

namespace {

using Clock = std::chrono::steady_clock;

// Enough to open thousands of displays within a second or so, few enough that their stacks stay
// small beside the program.
constexpr std::size_t kMostOpeners = 192;
// An opener with nothing to open waits this long for more before it ends: the displays that
// keep failing come back every pause, and a thread made for each would cost more than the open.
constexpr std::chrono::seconds kOpenerLinger{10};
// A read that fills the buffer may have left more behind in the line (RFC 2217's decoded bytes).
constexpr int kReadChunk = 1024;
constexpr int kMostReadsPerWake = 4;
constexpr int kMostEvents = 256;
constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};

// What one wake-up of the loop brings (at the change of second, the reports of hundreds of
// displays) reaches the service in one go.
class HeldEvents {
 public:
  explicit HeldEvents(LineEvents& events) : events_(events) { events_.HoldEvents(); }
  ~HeldEvents() { events_.ReleaseEvents(); }
  HeldEvents(const HeldEvents&) = delete;
  HeldEvents& operator=(const HeldEvents&) = delete;

 private:
  LineEvents& events_;
};

class ReadLoop final : public LineDrivers {
 public:
  ReadLoop(const std::vector<DisplayConfig>& displays, LineOpener open, DriverTiming timing,
           LineEvents& events)
      : open_(std::move(open)),
        timing_(timing),
        events_(events),
        epoll_(epoll_create1(EPOLL_CLOEXEC)),
        wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (epoll_ < 0 || wake_ < 0) {
      CloseDescriptors();
      throw std::system_error(errno, std::generic_category(), "cannot make the displays' loop");
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake);
    for (std::size_t id = 0; id < displays.size(); ++id) {
      displays_.push_back(std::make_unique<Display>(id, displays[id], timing, events));
    }
  }
  ~ReadLoop() override {
    ReadLoop::Stop();
    left_behind_.clear();  // joins the opens that were still under way
    CloseDescriptors();
  }
  ReadLoop(const ReadLoop&) = delete;
  ReadLoop& operator=(const ReadLoop&) = delete;

  void Start(const std::function<bool()>& stopping) override {
    if (stopping()) {
      return;
    }
    const SteadyTime now = Clock::now();
    for (const auto& display : displays_) {
      AddTimer(now + display->watch.FirstOpenDelay(), *display, Timer::kOpen);
    }
    try {
      loop_thread_.Start([this] { Run(); });
    } catch (const std::system_error& error) {
      throw std::runtime_error(std::string(error.what()) + " (the displays' loop)");
    }
  }

  void Stop() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      to_open_.clear();
      stop_cv_.notify_all();
      work_cv_.notify_all();
    }
    // After the stop flag: an opener whose open is given up then finds the stop, not a failure
    // of its display to tell.
    cancel_.Cancel();
    Wake();
    loop_thread_.Join();  // the loop releases its lines on the way out
    std::list<Opener> openers;
    std::deque<Handed> handed;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      stop_cv_.wait(lock, [this] {
        return std::all_of(openers_.begin(), openers_.end(),
                           [](const Opener& opener) { return opener.done || opener.opening; });
      });
      // An open can take seconds (a server that does not answer): the stop does not wait for it,
      // so the lines are released and the service ends at once. Its thread touches nothing of
      // the loop when the open comes back, and releases what it opened; the loop's end waits
      // for it, since the opener it calls may refer to what its owner destroys next.
      for (auto opener = openers_.begin(); opener != openers_.end();) {
        const auto next = std::next(opener);
        if (opener->opening) {
          left_behind_.splice(left_behind_.end(), openers_, opener);
        }
        opener = next;
      }
      openers.swap(openers_);
      handed.swap(handed_);
    }
    handed.clear();   // opened after the loop ended: released here
    openers.clear();  // joins the rest
  }

  std::optional<int> TryWrite(std::size_t id, const char* data, int count) override {
    Display& display = At(id);
    const std::lock_guard<std::mutex> lock(display.line_mutex);
    if (!display.line) {
      return std::nullopt;
    }
    return display.line->Write(data, count, std::chrono::milliseconds(0));
  }

  void NoteSet(std::size_t id, PcInstant at) override { At(id).watch.NoteSet(at); }

  // Its first open goes through the loop as a pause ending then.
  void Add(std::size_t id, const DisplayConfig& config) override {
    auto display = std::make_unique<Display>(id, config, timing_, events_);
    const std::chrono::nanoseconds first_open = display->watch.FirstOpenDelay();
    {
      const std::unique_lock<std::shared_mutex> lock(displays_mutex_);
      displays_.push_back(std::move(display));
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_) {
      handed_.push_back(Handed{id, nullptr, first_open});
      Wake();
    }
  }

  // The loop closes the line it reads; a line an opener still holds is closed by that opener.
  void Remove(std::size_t id) override {
    Display& display = At(id);
    std::unique_lock<std::mutex> lock(mutex_);
    display.removed = true;
    to_open_.erase(std::remove(to_open_.begin(), to_open_.end(), id), to_open_.end());
    removals_.push_back(id);
    const std::size_t asked = ++removals_asked_;
    Wake();
    stop_cv_.wait(lock,
                  [&] { return stop_ || (removals_taken_ >= asked && !display.line_in_hand); });
  }

  void ChangeZone(std::size_t id, const PcClockZone& zone) override {
    At(id).watch.ChangeZone(zone);
  }

 private:
  struct Display {
    Display(std::size_t id, const DisplayConfig& display_config, DriverTiming timing,
            LineEvents& events)
        : config(display_config),
          watch(id, config, timing.serial_pause, events),
          device(SerialDeviceOf(config.port)) {}
    const DisplayConfig config;
    // Driven by one thread at a time: the loop while the display waits for its next open or its
    // line is open on the loop; an opener while it opens the line.
    DisplayJudge watch;

    std::mutex line_mutex;  // the scheduler's writes against the line's close
    std::unique_ptr<ClockLine> line;

    // Set under mutex_, read anywhere: removed by a reload, its line released for good.
    std::atomic<bool> removed{false};
    // Under mutex_: an opener holds the line it opened, not yet handed to the loop.
    bool line_in_hand = false;

    // The loop's own.
    const std::string device;  // the serial device it opens; empty for a network line
    int fd = -1;
    bool watched = false;  // in the loop's interest set (not during a pause of the read rate)
    unsigned epoch = 0;    // changes as the line opens or closes: older timers are void
  };

  struct Timer {
    enum Kind { kOpen, kResume, kSilence };
    SteadyTime at;
    std::size_t id;
    unsigned epoch;
    Kind kind;
    bool operator>(const Timer& other) const { return at > other.at; }
  };

  struct Opener {
    SmallStackThread thread;
    // Under mutex_.
    bool done = false;
    bool opening = false;  // in an open, which a stop does not wait for
  };

  // What openers hand back to the loop.
  struct Handed {
    std::size_t id;
    std::unique_ptr<ClockLine> line;  // nullptr: open again after `pause`
    std::chrono::nanoseconds pause{0};
  };

  void CloseDescriptors() {
    if (epoll_ >= 0) {
      close(epoll_);
    }
    if (wake_ >= 0) {
      close(wake_);
    }
  }

  void Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }

  // Any thread: the scheduler's may add displays while the loop and the openers look them up.
  Display& At(std::size_t id) {
    const std::shared_lock<std::shared_mutex> lock(displays_mutex_);
    return *displays_[id];
  }

  void AddTimer(SteadyTime at, const Display& display, Timer::Kind kind) {
    timers_.push(Timer{at, display.watch.Id(), display.epoch, kind});
  }

  // ---- the loop's thread

  void Run() {
    std::vector<epoll_event> ready(kMostEvents);
    for (;;) {
      const int count = epoll_wait(epoll_, ready.data(), kMostEvents, WaitMilliseconds());
      if (count < 0 && errno != EINTR) {
        break;  // cannot happen with a valid epoll descriptor; the lines are released below
      }
      const HeldEvents held(events_);
      bool woken = false;
      for (int i = 0; i < count; ++i) {
        if (ready[static_cast<std::size_t>(i)].data.u64 == kWakeKey) {
          woken = true;
        } else {
          ReadReady(At(ready[static_cast<std::size_t>(i)].data.u64));
        }
      }
      if (woken && !TakeHanded()) {
        break;
      }
      RunTimers();
    }
    const std::shared_lock<std::shared_mutex> displays(displays_mutex_);
    for (const auto& display : displays_) {
      if (display->fd >= 0) {
        Close(*display);
      }
    }
  }

  int WaitMilliseconds() const {
    if (timers_.empty()) {
      return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.top().at - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  }

  // False once asked to stop.
  bool TakeHanded() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(wake_, &count, sizeof count);
    std::deque<Handed> handed;
    std::deque<std::size_t> removals;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) {
        return false;
      }
      handed.swap(handed_);
      removals.swap(removals_);
    }
    // A line handed over for a display removed since is closed before its removal is told done.
    for (Handed& h : handed) {
      if (At(h.id).removed) {
        h.line.reset();
      }
    }
    if (!removals.empty()) {
      for (const std::size_t id : removals) {
        Display& display = At(id);
        if (display.fd >= 0) {
          Close(display);
        }
        ++display.epoch;  // its timers void
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      removals_taken_ += removals.size();
      stop_cv_.notify_all();
    }
    const SteadyTime now = Clock::now();
    for (Handed& h : handed) {
      Display& display = At(h.id);
      if (display.removed) {
        continue;
      }
      if (h.line) {
        Open(display, std::move(h.line), now);
      } else {
        AddTimer(now + h.pause, display, Timer::kOpen);
      }
    }
    return true;
  }

  void Open(Display& display, std::unique_ptr<ClockLine> line, SteadyTime now) {
    ++display.epoch;
    display.fd = line->WaitHandle();
    ClockLine& opened = *line;
    {
      const std::lock_guard<std::mutex> lock(display.line_mutex);
      display.line = std::move(line);
    }
    display.watch.Opened(opened, now);
    if (const std::optional<SteadyTime> deadline = display.watch.SilenceDeadline()) {
      AddTimer(*deadline, display, Timer::kSilence);
    }
    Watch(display);
    if (!display.watched) {
      display.watch.Failed(std::system_category().message(errno));
      CloseAndReopen(display);
      return;
    }
    ReadReady(display);  // what the open took in already waits in the line, not the kernel
  }

  void Watch(Display& display) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.u64 = display.watch.Id();
    display.watched = epoll_ctl(epoll_, EPOLL_CTL_ADD, display.fd, &interest) == 0;
  }

  void Unwatch(Display& display) {
    if (display.watched) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, display.fd, nullptr);
      display.watched = false;
    }
  }

  // Out of the interest set before the descriptor closes: its number may come back for another
  // line at once.
  void Close(Display& display) {
    Unwatch(display);
    std::unique_ptr<ClockLine> line;
    {
      const std::lock_guard<std::mutex> lock(display.line_mutex);
      line = std::move(display.line);
    }
    line.reset();
    display.fd = -1;
    ++display.epoch;
  }

  void CloseAndReopen(Display& display) {
    Close(display);
    AddTimer(Clock::now() + display.watch.NextPause(), display, Timer::kOpen);
  }

  void ReadReady(Display& display) {
    if (!display.line || !display.watched) {
      return;
    }
    char bytes[kReadChunk];
    for (int reads = 0; reads < kMostReadsPerWake; ++reads) {
      ReadResult result;
      try {
        result = display.line->Read(bytes, kReadChunk, std::chrono::milliseconds(0));
      } catch (const std::exception& error) {
        display.watch.Failed(error.what());
        CloseAndReopen(display);
        return;
      }
      const SteadyTime now = Clock::now();
      const std::optional<std::chrono::nanoseconds> pause = display.watch.Took(result, bytes, now);
      if (!pause) {
        CloseAndReopen(display);
        return;
      }
      if (pause->count() > 0) {
        Unwatch(display);
        AddTimer(now + *pause, display, Timer::kResume);
        return;
      }
      if (result.status != ReadStatus::kData || result.bytes < kReadChunk) {
        return;
      }
    }
  }

  void RunTimers() {
    const SteadyTime now = Clock::now();
    while (!timers_.empty() && timers_.top().at <= now) {
      const Timer timer = timers_.top();
      timers_.pop();
      Display& display = At(timer.id);
      if (timer.epoch != display.epoch || display.removed) {
        continue;
      }
      switch (timer.kind) {
        case Timer::kOpen:
          if (display.watch.LastOpenFailed() && DeviceCertainlyAbsent(display.device)) {
            AddTimer(now + display.watch.NextPause(), display, Timer::kOpen);  // still away
          } else {
            QueueOpen(timer.id);
          }
          break;
        case Timer::kResume:
          Watch(display);
          break;
        case Timer::kSilence:
          if (display.watch.Silent(now)) {
            CloseAndReopen(display);
          } else if (const std::optional<SteadyTime> deadline = display.watch.SilenceDeadline()) {
            AddTimer(*deadline, display, Timer::kSilence);
          }
          break;
      }
    }
  }

  void QueueOpen(std::size_t id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) {
      return;
    }
    to_open_.push_back(id);
    AddOpenerIfWanted();
  }

  // Under mutex_.
  void AddOpenerIfWanted() {
    if (to_open_.empty()) {
      return;
    }
    if (idle_openers_ > 0) {
      work_cv_.notify_one();
    }
    if (to_open_.size() <= idle_openers_ || running_openers_ >= kMostOpeners) {
      return;
    }
    openers_.remove_if([](const Opener& opener) { return opener.done; });
    openers_.emplace_back();
    Opener& opener = openers_.back();
    try {
      opener.thread.Start([this, &opener] { OpenWhileWaiting(opener); });
      ++running_openers_;
    } catch (const std::system_error&) {
      openers_.pop_back();  // those running take this open in turn
    }
  }

  // ---- opener threads

  void OpenWhileWaiting(Opener& self) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (to_open_.empty()) {
        ++idle_openers_;
        work_cv_.wait_for(lock, kOpenerLinger, [this] { return stop_ || !to_open_.empty(); });
        --idle_openers_;
        if (stop_ || to_open_.empty()) {
          break;
        }
      }
      Display& display = At(to_open_.front());
      to_open_.pop_front();
      self.opening = true;
      lock.unlock();
      std::unique_ptr<ClockLine> line;
      std::optional<std::string> error;
      try {
        line = open_(display.config, cancel_);
      } catch (const std::exception& failure) {
        error = OpenFailureText(failure);
      }
      lock.lock();
      if (stop_) {
        // Left behind by a stop: the loop no longer reads. The line closes as it was found.
        lock.unlock();
        return;
      }
      self.opening = false;
      if (display.removed) {
        lock.unlock();
        line.reset();  // removed by a reload while it opened
        lock.lock();
        continue;
      }
      display.line_in_hand = line != nullptr;
      lock.unlock();
      Opened(display, std::move(line), error);
      lock.lock();
    }
    --running_openers_;
    self.done = true;
    stop_cv_.notify_all();
  }

  void Opened(Display& display, std::unique_ptr<ClockLine> line,
              const std::optional<std::string>& error) {
    if (error) {
      display.watch.OpenFailed(*error);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) {
      return;  // the line closes on the way out, as it was found
    }
    if (display.removed) {
      lock.unlock();
      LetGo(display, std::move(line));
      return;
    }
    const std::chrono::nanoseconds pause =
        line ? std::chrono::nanoseconds(0) : display.watch.NextPause();
    handed_.push_back(Handed{display.watch.Id(), std::move(line), pause});
    display.line_in_hand = false;  // the loop's now
    Wake();
  }

  // Closes the line an opener held, then lets a removal waiting for it go on.
  void LetGo(Display& display, std::unique_ptr<ClockLine> line) {
    line.reset();
    const std::lock_guard<std::mutex> lock(mutex_);
    display.line_in_hand = false;
    stop_cv_.notify_all();
  }

  const LineOpener open_;
  const DriverTiming timing_;
  OpenCancel cancel_;  // before the openers, which use it to their end
  LineEvents& events_;
  // By id, removed ones too (an opener may still hold one). Only the scheduler's thread adds.
  std::shared_mutex displays_mutex_;
  std::vector<std::unique_ptr<Display>> displays_;
  int epoll_ = -1;
  int wake_ = -1;

  // The loop's own.
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;

  std::mutex mutex_;  // what the loop, the openers and Stop share
  std::condition_variable stop_cv_;
  std::condition_variable work_cv_;  // idle openers wait on it for more to open
  bool stop_ = false;
  std::deque<std::size_t> to_open_;
  std::deque<Handed> handed_;
  std::deque<std::size_t> removals_;  // for the loop to close
  std::size_t removals_asked_ = 0;
  std::size_t removals_taken_ = 0;
  std::list<Opener> openers_;
  std::list<Opener> left_behind_;    // in an open when the stop came
  std::size_t running_openers_ = 0;  // idle ones too
  std::size_t idle_openers_ = 0;

  SmallStackThread loop_thread_;
};

}  // namespace

std::unique_ptr<LineDrivers> MakeLineDrivers(const std::vector<DisplayConfig>& displays,
                                             LineOpener open, DriverTiming timing,
                                             LineEvents& events) {
  return std::make_unique<ReadLoop>(displays, std::move(open), timing, events);
}

}  // namespace varnel::sync
