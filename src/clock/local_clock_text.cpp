#include "clock/local_clock_text.h"

#include <algorithm>
#include <chrono>

#include "clock/clock_source.h"
#include "clock/system_clock_tuning.h"

namespace varnel {

namespace {

// Read and written on the UI thread only (start-up, the settings-changed announcement, its clock
// texts); the second-boundary wait, which other threads run too, does not use them.
ClockSeparators g_separators;
bool g_separators_loaded = false;

const ClockSeparators& Separators() {
  if (!g_separators_loaded) {
    ReloadClockSeparators();
  }
  return g_separators;
}

void PutTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + (value / 10) % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

std::string Format(const LocalDateTime& t, const ClockSeparators& s) {
  char text[19];
  PutTwoDigits(text + 0, t.day);
  text[2] = s.date;
  PutTwoDigits(text + 3, t.month);
  text[5] = s.date;
  PutTwoDigits(text + 6, t.year / 100);
  PutTwoDigits(text + 8, t.year % 100);
  text[10] = ',';
  PutTwoDigits(text + 11, t.hour);
  text[13] = s.time;
  PutTwoDigits(text + 14, t.minute);
  text[16] = s.time;
  PutTwoDigits(text + 17, t.second);
  return std::string(text, sizeof text);
}

}  // namespace

void ReloadClockSeparators() {
  g_separators = CurrentClockSource().ReadSeparators();
  g_separators_loaded = true;
}

std::string LocalClockText() { return Format(CurrentClockSource().Now(), Separators()); }

void WaitForNextSecond() { WaitForNextSecond(WaitStrategy::kSleepThenSpin); }

void WaitForNextSecond(WaitStrategy strategy) {
  ClockSource& source = CurrentClockSource();
  // Only a change of the fields ends the wait, so any fixed separators tell it: the window's,
  // which only its UI thread may read, are left alone by the command line's and sync's threads.
  const ClockSeparators separators{};
  const std::string reference = Format(source.Now(), separators);

  if (strategy == WaitStrategy::kSleepThenSpin) {
    // Sleep in short slices while the change of second is far off. Each slice ends with a fresh
    // reading, so a jump of the PC clock during the wait still ends it within one slice.
    for (;;) {
      const LocalDateTime now = source.Now();
      if (Format(now, separators) != reference) {
        return;
      }
      const std::chrono::nanoseconds until_change(1'000'000'000 - now.nanosecond);
      if (until_change <= kSpinMargin) {
        break;
      }
      source.SleepFor(std::min<std::chrono::nanoseconds>(until_change - kSpinMargin, kSleepSlice));
    }
  }
  // Spin for the last stretch: the exit follows the change as closely as the clock can be read.
  while (Format(source.Now(), separators) == reference) {
  }
}

}  // namespace varnel
