// Windows: the system's zone conversion (the daylight-saving rule in force at the instant, not
// just today's bias) and the most precise system time the system offers.
#include <windows.h>

#include "clock/local_civil_time.h"
#include "clock/precise_file_time_win32.h"

namespace varnel {

namespace {
// FILETIME counts 100 ns ticks since 01/01/1601.
constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
constexpr std::int64_t kNanosPerTick = 100;
}  // namespace

CivilFields LocalFieldsAt(std::int64_t unix_seconds) {
  ULARGE_INTEGER ticks{};
  ticks.QuadPart =
      static_cast<ULONGLONG>(unix_seconds * (kNanosPerSecond / kNanosPerTick) + kTicksTo1970);
  FILETIME utc{};
  utc.dwLowDateTime = ticks.LowPart;
  utc.dwHighDateTime = ticks.HighPart;
  SYSTEMTIME utc_fields{};
  SYSTEMTIME local{};
  FileTimeToSystemTime(&utc, &utc_fields);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local);
  CivilFields f;
  f.year = local.wYear;
  f.month = local.wMonth;
  f.day = local.wDay;
  f.hour = local.wHour;
  f.minute = local.wMinute;
  f.second = local.wSecond;
  return f;
}

void RereadZoneSetting() {}

std::int64_t RealTimeNanosNow() {
  const FILETIME now = PreciseSystemFileTime();
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  return (static_cast<std::int64_t>(ticks.QuadPart) - kTicksTo1970) * kNanosPerTick;
}

}  // namespace varnel
