// The window's timer against simulated system timers and the fake PC clock: over an hour of
// ticks the System Clock must show every second exactly once, just after it begins, whether the
// system timer runs late every time, fires on coarse scheduler ticks, or counts on a steady clock
// that the slewed wall clock drifts away from.
#include "form/clock_aligned_timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock/fake_clock_source.h"
#include "clock/local_clock_text.h"

namespace varnel::testing {
namespace {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds kMs = 1'000'000;

class SimulatedTimer final : public ClockAlignedTimer {
 public:
  std::optional<int> pending_ms;
  int starts = 0;

 private:
  void StopSystemTimer() override { pending_ms.reset(); }
  void StartSystemTimer(int milliseconds) override {
    pending_ms = milliseconds;
    ++starts;
  }
};

// When a system timer started at steady time `now` for `ms` runs out, in steady time.
using SystemTimerModel = std::function<Nanoseconds(Nanoseconds now, int ms)>;

SystemTimerModel LateBy(Nanoseconds overshoot) {
  return [overshoot](Nanoseconds now, int ms) { return now + ms * kMs + overshoot; };
}

// Windows counts timers in scheduler ticks: the due time is reckoned from the last tick and the
// timer runs out on a tick, so it may fire up to a tick early or late against a precise clock.
SystemTimerModel OnSchedulerTicks(Nanoseconds tick) {
  return [tick](Nanoseconds now, int ms) {
    const Nanoseconds due = now / tick * tick + ms * kMs;
    return (due + tick - 1) / tick * tick;
  };
}

int SecondOfDay(const std::string& clock_text) {
  return std::stoi(clock_text.substr(11, 2)) * 3600 + std::stoi(clock_text.substr(14, 2)) * 60 +
         std::stoi(clock_text.substr(17, 2));
}

struct Tick {
  std::string text;
  Nanoseconds after_change;  // how far into its second the tick landed
};

// Runs the enabled timer for `steady_duration` of steady time; returns the ticks it delivered.
class Simulation {
 public:
  Simulation(SystemTimerModel model, double wall_rate)
      : model_(std::move(model)), rate_(wall_rate) {
    clock_.now = At(2024, 3, 5, 10, 0, 0, 300'000'000);
  }

  std::vector<Tick> Run(Nanoseconds steady_duration,
                        const std::function<void(FakeClockSource&)>& between = {}) {
    std::vector<Tick> ticks;
    const Nanoseconds end = steady_ + steady_duration;
    while (steady_ < end) {
      if (!timer_.pending_ms) {
        ADD_FAILURE() << "the enabled timer has no system timer running";
        break;
      }
      const Nanoseconds runs_out = model_(steady_, *timer_.pending_ms);
      clock_.Advance(
          std::chrono::nanoseconds(std::llround(static_cast<double>(runs_out - steady_) * rate_)));
      steady_ = runs_out;
      timer_.pending_ms.reset();
      if (between) {
        between(clock_);
      }
      if (timer_.SystemTimerElapsed()) {
        ticks.push_back({LocalClockText(), clock_.now.nanosecond});
      }
    }
    return ticks;
  }

  FakeClockSource clock_;
  ScopedClockSource scoped_{clock_};
  SimulatedTimer timer_;

 private:
  SystemTimerModel model_;
  double rate_;
  Nanoseconds steady_ = 7'300'000;  // the scheduler's ticks and the wall clock's seconds differ
};

constexpr Nanoseconds kSecond = 1000 * kMs;
constexpr Nanoseconds kHour = 3600 * kSecond;

TEST(ClockAlignedTimer, ShowsEverySecondOnceJustAfterItBeginsForAnHour) {
  struct Case {
    const char* what;
    SystemTimerModel model;
    double wall_rate;  // wall-clock seconds per steady second
  };
  const Case cases[] = {
      {"system timer late by 15.6 ms every time", LateBy(15'600'000), 1.0},
      {"system timer on 15.625 ms scheduler ticks", OnSchedulerTicks(15'625'000), 1.0},
      {"exact system timer, wall clock slewed 500 ppm slow", LateBy(0), 1.0 - 500e-6},
      {"late by 15.6 ms, wall clock slewed 500 ppm fast", LateBy(15'600'000), 1.0 + 500e-6},
  };
  for (const Case& c : cases) {
    Simulation simulation(c.model, c.wall_rate);
    simulation.timer_.SetInterval(1000);
    simulation.timer_.SetEnabled(true);
    const std::vector<Tick> ticks = simulation.Run(kHour);

    ASSERT_GE(ticks.size(), 3598U) << c.what;
    EXPECT_EQ(ticks.front().text, "05/03/2024,10:00:01") << c.what;
    Nanoseconds latest = 0;
    int faults = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      latest = std::max(latest, ticks[i].after_change);
      if (i > 0 && SecondOfDay(ticks[i].text) != SecondOfDay(ticks[i - 1].text) + 1 &&
          faults++ < 3) {
        ADD_FAILURE() << c.what << ": " << ticks[i - 1].text << " then " << ticks[i].text;
      }
    }
    EXPECT_EQ(faults, 0) << c.what;
    // The system timer's own lateness, a millisecond aimed past the change and one of rounding.
    EXPECT_LT(latest, 20 * kMs) << c.what;
  }
}

TEST(ClockAlignedTimer, AClockSetBackOrForwardShowsAtTheNextTickAndTicksStayAligned) {
  for (const int hours : {-1, +1}) {
    Simulation simulation(LateBy(15'600'000), 1.0);
    simulation.timer_.SetEnabled(true);
    const std::vector<Tick> before = simulation.Run(10 * kSecond);
    ASSERT_FALSE(before.empty());
    bool set = false;
    const std::vector<Tick> ticks = simulation.Run(5 * kSecond, [&](FakeClockSource& clock) {
      if (!set) {
        clock.now.hour += hours;
        set = true;
      }
    });
    ASSERT_GE(ticks.size(), 2U);
    EXPECT_EQ(SecondOfDay(ticks.front().text), SecondOfDay(before.back().text) + hours * 3600 + 1)
        << before.back().text << " then " << ticks.front().text;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      EXPECT_EQ(SecondOfDay(ticks[i].text), SecondOfDay(ticks[i - 1].text) + 1)
          << ticks[i - 1].text << " then " << ticks[i].text;
      EXPECT_LT(ticks[i].after_change, 20 * kMs) << ticks[i].text;
    }
  }
}

TEST(ClockAlignedTimer, StartsOnlyWhenItsStateChangesAndStopsWhenDisabled) {
  Simulation simulation(LateBy(0), 1.0);
  SimulatedTimer& timer = simulation.timer_;
  timer.SetInterval(1000);
  EXPECT_FALSE(timer.pending_ms) << "started while disabled";
  timer.SetEnabled(true);
  ASSERT_TRUE(timer.pending_ms);
  EXPECT_EQ(*timer.pending_ms, 701) << "aimed at the next change of second from .300";
  timer.SetEnabled(true);
  timer.SetInterval(1000);
  EXPECT_EQ(timer.starts, 1) << "restarted without a change";

  timer.SetInterval(250);
  EXPECT_EQ(*timer.pending_ms, 201) << "aimed at the next quarter second";

  timer.SetEnabled(false);
  EXPECT_FALSE(timer.pending_ms);
  EXPECT_FALSE(timer.SystemTimerElapsed()) << "a stale expiry ticked a disabled timer";
  EXPECT_FALSE(timer.pending_ms) << "a stale expiry started a disabled timer";
}

}  // namespace
}  // namespace varnel::testing
