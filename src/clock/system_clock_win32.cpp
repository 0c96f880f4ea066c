// The system clock source on Windows: GetSystemTimePreciseAsFileTime where the system has it
// (Windows 8 on), GetSystemTimeAsFileTime (~15.6 ms steps) before that; separators from the user
// locale.
#include <windows.h>

#include "clock/clock_source.h"
#include "clock/local_civil_time.h"
#include "clock/system_clock_tuning.h"

namespace varnel {

// Sleep() may overshoot by a whole scheduler tick (15.6 ms) on Windows.
const std::chrono::nanoseconds kSpinMargin = std::chrono::milliseconds(20);
const std::chrono::nanoseconds kSleepSlice = std::chrono::milliseconds(4);

namespace {

char SingleCharacterSetting(LCTYPE type, char fallback) {
  char buffer[8] = {};
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
  // The length counts the terminating NUL: 2 means exactly one character.
  if (length != 2) {
    return fallback;
  }
  const auto c = static_cast<unsigned char>(buffer[0]);
  if (c < 32 || c == 127 || (c >= '0' && c <= '9')) {
    return fallback;
  }
  return buffer[0];
}

class WindowsClockSource final : public ClockSource {
 public:
  LocalDateTime Now() override { return LocalDateTimeNow(); }

  ClockSeparators ReadSeparators() override {
    ClockSeparators defaults;
    ClockSeparators s;
    s.date = SingleCharacterSetting(LOCALE_SDATE, defaults.date);
    s.time = SingleCharacterSetting(LOCALE_STIME, defaults.time);
    return s;
  }

  void SleepFor(std::chrono::nanoseconds duration) override {
    Sleep(static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
  }
};

}  // namespace

ClockSource& SystemClockSource() {
  static WindowsClockSource source;
  return source;
}

}  // namespace varnel
