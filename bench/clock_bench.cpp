// How fast the clock text is formed, and how closely WaitForNextSecond follows the change of
// second, for the sleep-then-spin wait against a pure spin, measured in one run:
//   clock_bench [waits-per-strategy]      (default 20; each wait takes up to a second)
// Prints a table. The exit latency is the time from the true change of second (the system clock
// reading) to the return of the wait.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock_source.h"
#include "clock/local_clock_text.h"
#include "cpu_time.h"

namespace {

using namespace std::chrono;
using varnel::WaitStrategy;

struct Stats {
  double median_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

Stats Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  Stats s;
  if (values.empty()) {
    return s;
  }
  s.median_us = values[values.size() / 2];
  s.p99_us = values[std::min(values.size() - 1, (values.size() * 99 + 99) / 100 - 1)];
  s.max_us = values.back();
  return s;
}

// Microseconds past the last change of second of the system clock, read as precisely as the
// clock source of the program reads it.
double MicrosecondsIntoSecond() { return varnel::SystemClockSource().Now().nanosecond / 1000.0; }

double LocalClockTextCostNs() {
  constexpr int kCalls = 200000;
  std::size_t sink = 0;
  const auto start = steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    sink += varnel::LocalClockText().size();
  }
  const auto elapsed = duration_cast<nanoseconds>(steady_clock::now() - start);
  if (sink == 0) {
    std::puts("?");
  }
  return static_cast<double>(elapsed.count()) / kCalls;
}

struct WaitRow {
  Stats latency;
  double cpu_share = 0;  // CPU time of the wait over its wall time
};

// Alternates the strategies second by second, so both see the same machine conditions.
void MeasureWaits(int waits, WaitRow& sleeping, WaitRow& spinning) {
  std::vector<double> lat[2];
  nanoseconds cpu[2]{};
  nanoseconds wall[2]{};
  varnel::WaitForNextSecond(WaitStrategy::kPureSpin);  // start just after a boundary
  for (int i = 0; i < 2 * waits; ++i) {
    const int which = i % 2;
    // Start at a random point of the second, as a user pressing Update would.
    const auto pause = milliseconds(std::rand() % 900);
    std::this_thread::sleep_for(pause);
    const auto cpu_before = varnel::bench::ThreadCpuTime();
    const auto wall_before = steady_clock::now();
    varnel::WaitForNextSecond(which == 0 ? WaitStrategy::kSleepThenSpin : WaitStrategy::kPureSpin);
    const double into = MicrosecondsIntoSecond();
    wall[which] += duration_cast<nanoseconds>(steady_clock::now() - wall_before);
    cpu[which] += varnel::bench::ThreadCpuTime() - cpu_before;
    lat[which].push_back(into);
  }
  sleeping.latency = Summarise(lat[0]);
  spinning.latency = Summarise(lat[1]);
  sleeping.cpu_share = static_cast<double>(cpu[0].count()) / static_cast<double>(wall[0].count());
  spinning.cpu_share = static_cast<double>(cpu[1].count()) / static_cast<double>(wall[1].count());
}

// The system clock, with a jump of the clock added at a chosen moment.
class JumpingClock final : public varnel::ClockSource {
 public:
  explicit JumpingClock(steady_clock::time_point jump_at) : jump_at_(jump_at) {}
  varnel::LocalDateTime Now() override {
    varnel::LocalDateTime t = varnel::SystemClockSource().Now();
    if (steady_clock::now() >= jump_at_) {
      t.hour = (t.hour + 1) % 24;  // the PC clock was set an hour on
    }
    return t;
  }
  varnel::ClockSeparators ReadSeparators() override {
    return varnel::SystemClockSource().ReadSeparators();
  }
  void SleepFor(nanoseconds d) override { varnel::SystemClockSource().SleepFor(d); }

 private:
  steady_clock::time_point jump_at_;
};

// Worst delay from a clock jump in mid-second to the end of the wait, over several tries.
double JumpDelayMs(WaitStrategy strategy, int tries) {
  double worst = 0;
  for (int i = 0; i < tries; ++i) {
    varnel::WaitForNextSecond(WaitStrategy::kPureSpin);
    const auto jump_at = steady_clock::now() + milliseconds(200 + 37 * i);
    JumpingClock clock(jump_at);
    varnel::ScopedClockSource use(clock);
    varnel::WaitForNextSecond(strategy);
    const auto delay = duration_cast<microseconds>(steady_clock::now() - jump_at);
    worst = std::max(worst, static_cast<double>(delay.count()) / 1000.0);
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  const int waits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::srand(12345);

  std::printf("LocalClockText: %.0f ns per call\n\n", LocalClockTextCostNs());

  WaitRow sleeping;
  WaitRow spinning;
  MeasureWaits(waits, sleeping, spinning);
  const double jump_sleeping = JumpDelayMs(WaitStrategy::kSleepThenSpin, 5);
  const double jump_spinning = JumpDelayMs(WaitStrategy::kPureSpin, 5);

  std::printf("WaitForNextSecond, %d waits each, started at random points of the second\n", waits);
  std::printf("%-16s %12s %12s %12s %10s %16s\n", "strategy", "median us", "p99 us", "max us",
              "CPU busy", "jump->exit ms");
  auto row = [](const char* name, const WaitRow& r, double jump) {
    std::printf("%-16s %12.1f %12.1f %12.1f %9.1f%% %16.2f\n", name, r.latency.median_us,
                r.latency.p99_us, r.latency.max_us, 100.0 * r.cpu_share, jump);
  };
  row("sleep+spin", sleeping, jump_sleeping);
  row("pure spin", spinning, jump_spinning);
  return 0;
}
