// Displays on fake lines and a fake clock watch, for the service's scheduling tests: what no
// machine here has (a line that takes no bytes, a step of the PC clock) on demand.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "line/clock_line.h"
#include "support/readable_flag.h"
#include "sync/engine/scheduler.h"

namespace varnel::sync::testing {

// One display as the test sees it; the service's lines to it come and go.
struct FakeDisplay {
  struct Write {
    SteadyTime at;
    PcInstant wall;
    std::string bytes;
  };
  std::mutex mutex;
  std::condition_variable changed;
  bool present = true;        // opening succeeds
  int takes = -1;             // bytes a write takes: -1 all, 0 none (a hung line)
  std::string incoming;       // what the display sends next
  bool gone = false;          // the open line reports kGone
  bool goes_at_once = false;  // each line opened goes at its first read
  bool interrupted = false;
  int opens = 0;
  int open_lines = 0;
  std::vector<Write> writes;
  // The open line's descriptor (one line at a time): readable while a read would not wait.
  varnel::testing::ReadableFlag readable;

  // Under `mutex`, after `incoming` or `gone` changed.
  void Changed() {
    readable.Set(gone || !incoming.empty());
    changed.notify_all();
  }

  void Send(const std::string& bytes) {
    const std::lock_guard<std::mutex> lock(mutex);
    incoming += bytes;
    Changed();
  }
  // Unplugged: the open line goes, and it cannot be opened again until Plug().
  void Unplug() {
    const std::lock_guard<std::mutex> lock(mutex);
    present = false;
    gone = true;
    Changed();
  }
  void Plug() {
    const std::lock_guard<std::mutex> lock(mutex);
    present = true;
  }
  std::vector<Write> Writes() {
    const std::lock_guard<std::mutex> lock(mutex);
    return writes;
  }
  // The packets as the display gathered them, first byte's time and all.
  std::string Received() {
    std::string all;
    for (const Write& w : Writes()) {
      all += w.bytes;
    }
    return all;
  }
};

class FakeLine final : public ClockLine {
 public:
  explicit FakeLine(FakeDisplay& display) : d_(display) {
    const std::lock_guard<std::mutex> lock(d_.mutex);
    ++d_.opens;
    ++d_.open_lines;
    d_.gone = d_.goes_at_once;
    d_.interrupted = false;
    d_.Changed();
  }
  ~FakeLine() override {
    const std::lock_guard<std::mutex> lock(d_.mutex);
    --d_.open_lines;
  }
  FakeLine(const FakeLine&) = delete;
  FakeLine& operator=(const FakeLine&) = delete;

  int Write(const void* data, int count, std::chrono::milliseconds /*timeout*/) override {
    const std::lock_guard<std::mutex> lock(d_.mutex);
    const int taken = d_.takes < 0 ? count : std::min(count, d_.takes);
    if (taken > 0) {
      d_.writes.push_back({std::chrono::steady_clock::now(), PcClockNow(),
                           std::string(static_cast<const char*>(data), taken)});
    }
    return taken;
  }

  ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(d_.mutex);
    d_.changed.wait_for(lock, timeout,
                        [this] { return d_.gone || d_.interrupted || !d_.incoming.empty(); });
    if (d_.interrupted) {
      d_.interrupted = false;
      return {ReadStatus::kInterrupted, 0};
    }
    if (d_.gone) {
      return {ReadStatus::kGone, 0};
    }
    if (d_.incoming.empty()) {
      return {ReadStatus::kTimedOut, 0};
    }
    const int n = std::min(capacity, static_cast<int>(d_.incoming.size()));
    d_.incoming.copy(static_cast<char*>(buffer), static_cast<std::size_t>(n));
    d_.incoming.erase(0, static_cast<std::size_t>(n));
    d_.Changed();
    return {ReadStatus::kData, n};
  }

  void Interrupt() override {
    const std::lock_guard<std::mutex> lock(d_.mutex);
    d_.interrupted = true;
    d_.changed.notify_all();
  }

  int WaitHandle() const override { return d_.readable.Handle(); }

 private:
  FakeDisplay& d_;
};

class FakeClockWatch final : public ClockJumpDetector {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<ClockJump> pending;
    std::function<void()> wake;
    std::function<void()> on_poll;  // on the service's thread, each time it polls
  };
  explicit FakeClockWatch(Shared& shared) : shared_(shared) {}
  std::vector<ClockJump> Poll() override {
    if (shared_.on_poll) {
      shared_.on_poll();
    }
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    std::vector<ClockJump> jumps;
    jumps.swap(shared_.pending);
    return jumps;
  }

 private:
  Shared& shared_;
};

}  // namespace varnel::sync::testing
