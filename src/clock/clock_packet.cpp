#include "clock/clock_packet.h"

#include <cstdlib>
#include <stdexcept>

namespace varnel {

namespace {

constexpr std::size_t kLocalClockTextLength = 19;

// Positions are counted from 1 in the packet layout; these helpers keep that reading.
std::string_view Field(std::string_view text, std::size_t first, std::size_t last) {
  return text.substr(first - 1, last - first + 1);
}

}  // namespace

std::string BuildClockPacket(std::string_view local_clock_text) {
  if (local_clock_text.size() < kLocalClockTextLength) {
    throw std::invalid_argument("local clock text too short");
  }
  const std::string_view l = local_clock_text;
  std::string packet;
  packet.reserve(kSetClockPacketBytes);
  packet += "*1:00=";
  packet += Field(l, 1, 2);   // day
  packet += Field(l, 4, 5);   // month
  packet += Field(l, 9, 10);  // year within the century
  packet += ',';
  packet += Field(l, 12, 13);  // hour
  packet += Field(l, 15, 16);  // minutes
  packet += Field(l, 18, 19);  // seconds
  packet += "#\r\n";
  return packet;
}

std::optional<std::string> DecodeClockPacket(std::string_view packet) {
  const std::string_view p = packet;
  if (p.size() != kClockPacketLength) {
    return std::nullopt;
  }
  std::string fixed;
  fixed += Field(p, 1, 6);
  fixed += p[13 - 1];
  fixed += p[20 - 1];
  if (fixed != "*1:00=,#" && fixed != "*2:00=,#") {
    return std::nullopt;
  }
  std::string text;
  text.reserve(19);
  text += Field(p, 7, 8);
  text += '/';
  text += Field(p, 9, 10);
  text += "/20";
  text += Field(p, 11, 12);
  text += ',';
  text += Field(p, 14, 15);
  text += ':';
  text += Field(p, 16, 17);
  text += ':';
  text += Field(p, 18, 19);
  return text;
}

std::string InCenturyNear(std::string_view target_clock_text, int near_year) {
  std::string text(target_clock_text);
  constexpr std::size_t kCentury = 6;  // "DD/MM/CCYY,..."
  constexpr std::size_t kYear = 8;
  const auto digit = [&text](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  if (text.size() < kYear + 2 || !digit(kYear) || !digit(kYear + 1) || near_year < 100 ||
      near_year > 9899) {
    return text;
  }
  const int two_digits = (text[kYear] - '0') * 10 + (text[kYear + 1] - '0');
  int year = near_year - near_year % 100 + two_digits;
  // Within fifty years either side, the earlier of two equally near.
  if (year - near_year >= 50) {
    year -= 100;
  } else if (near_year - year > 50) {
    year += 100;
  }
  text[kCentury] = static_cast<char>('0' + year / 1000);
  text[kCentury + 1] = static_cast<char>('0' + year / 100 % 10);
  return text;
}

}  // namespace varnel
