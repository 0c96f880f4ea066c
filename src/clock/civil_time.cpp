#include "clock/civil_time.h"

namespace varnel {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 01/01/1970 of a Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<int> TwoDigits(std::string_view text, std::size_t at) {
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') {
    return std::nullopt;
  }
  return (a - '0') * 10 + (b - '0');
}

// 0..99 as two digits; a year before 0 never reaches the display.
std::string TwoDigitText(int value) {
  const int v = ((value % 100) + 100) % 100;
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

}  // namespace

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

std::int64_t CivilSeconds(const CivilFields& f) {
  return DaysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + std::int64_t{f.hour} * 3600 +
         std::int64_t{f.minute} * 60 + f.second;
}

CivilFields FieldsOfSeconds(std::int64_t civil_seconds) {
  // H. Hinnant's civil_from_days.
  const std::int64_t days = FloorDiv(civil_seconds, kSecondsPerDay);
  const std::int64_t second_of_day = civil_seconds - days * kSecondsPerDay;
  const std::int64_t z = days + 719'468;
  const std::int64_t era = FloorDiv(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilFields f;
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
  f.hour = static_cast<int>(second_of_day / 3600);
  f.minute = static_cast<int>(second_of_day / 60 % 60);
  f.second = static_cast<int>(second_of_day % 60);
  return f;
}

std::string PacketFieldsText(CivilNanos time) {
  const CivilFields f = FieldsOfSeconds(FloorDiv(time, kNanosPerSecond));
  return TwoDigitText(f.day) + TwoDigitText(f.month) + TwoDigitText(f.year % 100) + ',' +
         TwoDigitText(f.hour) + TwoDigitText(f.minute) + TwoDigitText(f.second);
}

std::string ClockText(CivilNanos time) {
  const CivilFields f = FieldsOfSeconds(FloorDiv(time, kNanosPerSecond));
  // The display has a two-digit year; the century of the text is never sent.
  return TwoDigitText(f.day) + '/' + TwoDigitText(f.month) + "/20" + TwoDigitText(f.year % 100) +
         ',' + TwoDigitText(f.hour) + ':' + TwoDigitText(f.minute) + ':' + TwoDigitText(f.second);
}

std::optional<CivilNanos> ParseTargetClockText(std::string_view text) {
  // "DD/MM/20YY,hh:mm:ss"
  if (text.size() != 19) {
    return std::nullopt;
  }
  const auto day = TwoDigits(text, 0);
  const auto month = TwoDigits(text, 3);
  const auto century = TwoDigits(text, 6);
  const auto year = TwoDigits(text, 8);
  const auto hour = TwoDigits(text, 11);
  const auto minute = TwoDigits(text, 14);
  const auto second = TwoDigits(text, 17);
  if (!day || !month || !century || !year || !hour || !minute || !second) {
    return std::nullopt;
  }
  CivilFields f;
  f.year = *century * 100 + *year;
  f.month = *month;
  f.day = *day;
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > DaysInMonth(f.year, f.month) ||
      f.hour > 23 || f.minute > 59 || f.second > 59) {
    return std::nullopt;
  }
  return CivilSeconds(f) * kNanosPerSecond;
}

}  // namespace varnel
