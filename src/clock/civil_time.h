// A date and time without a time zone, as a clock display knows it, counted in nanoseconds from
// 01/01/1970 00:00:00 on the proleptic Gregorian calendar. Displays know no zones and no daylight
// saving; the PC's wall clock is brought onto this calendar by pc_wall_clock.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

using CivilNanos = std::int64_t;

struct CivilFields {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Rounds towards minus infinity, so times before 1970 fall into the right second too.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor);

std::int64_t CivilSeconds(const CivilFields& fields);
CivilFields FieldsOfSeconds(std::int64_t civil_seconds);

// "DDMMYY,hhmmss", the fields as a display shows and sends them (two-digit year).
std::string PacketFieldsText(CivilNanos time);

// "dd/mm/yyyy,hh:nn:ss" with "/" and ":", the form the set-clock packet is cut from.
std::string ClockText(CivilNanos time);

// The time of a target clock text "DD/MM/20YY,hh:mm:ss", or nothing when a field is not a
// number or names no real date and time (31/02, hour 24...).
std::optional<CivilNanos> ParseTargetClockText(std::string_view text);

}  // namespace varnel
