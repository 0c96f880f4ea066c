// What the sync's scheduler costs while the PC clock is not synchronised (an NTP outage) and a
// display's interval has come due: the displays are held back until the clock is synchronised
// again, and the scheduler should wait meanwhile. In-process, on quiet lines of its own, with
// the PC clock's state given by the bench: first synchronised until the display has been set
// once, then not for SECONDS.
//
//   unsynced_clock [SECONDS]        (default 10)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cpu_time.h"
#include "sync/engine/scheduler.h"

namespace {

using namespace std::chrono_literals;
using varnel::ClockLine;
using varnel::ReadResult;
using varnel::ReadStatus;

// Takes every byte, sends nothing.
class QuietLine final : public ClockLine {
 public:
  explicit QuietLine(std::atomic<int>& writes) : writes_(writes) {}
  int Write(const void* /*data*/, int count, std::chrono::milliseconds /*timeout*/) override {
    ++writes_;
    return count;
  }
  ReadResult Read(void* /*buffer*/, int /*capacity*/, std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (woken_.wait_for(lock, timeout, [this] { return interrupted_; })) {
      interrupted_ = false;
      return {ReadStatus::kInterrupted, 0};
    }
    return {ReadStatus::kTimedOut, 0};
  }
  void Interrupt() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    woken_.notify_all();
  }

 private:
  std::atomic<int>& writes_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::atomic<bool> synced{true};
  std::atomic<long long> asked{0};
  std::atomic<int> writes{0};

  varnel::sync::SyncConfig config;
  varnel::sync::DisplayConfig display;
  display.name = "a";
  display.port = "quiet";
  display.interval = 10s;
  config.displays.push_back(display);
  varnel::sync::SyncParts parts = varnel::sync::SystemSyncParts([&] {
    ++asked;
    return std::optional<bool>(synced.load());
  });
  parts.open_line = [&writes](const varnel::sync::DisplayConfig&, varnel::OpenCancel&) {
    return std::make_unique<QuietLine>(writes);
  };
  varnel::sync::Scheduler scheduler(config, parts);
  std::thread run([&scheduler] { scheduler.Run(); });

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (writes.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (writes.load() == 0) {
    std::fputs("unsynced_clock: the display was never set\n", stderr);
    scheduler.Stop();
    run.join();
    return 1;
  }
  synced = false;
  std::this_thread::sleep_for(display.interval);  // its interval comes due while unsynchronised
  const auto cpu_before = varnel::bench::ProcessCpuTime();
  const long long asked_before = asked.load();
  const auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto cpu = varnel::bench::ProcessCpuTime() - cpu_before;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
  const long long looks = asked.load() - asked_before;
  scheduler.Stop();
  run.join();

  const double cpu_s = std::chrono::duration<double>(cpu).count();
  std::printf(
      "PC clock unsynchronised, a display due, %.1f s: CPU %.3f s = %.1f %% of a core; "
      "the clock's state asked %lld times\n",
      wall.count(), cpu_s, 100.0 * cpu_s / wall.count(), looks);
  return 0;
}
