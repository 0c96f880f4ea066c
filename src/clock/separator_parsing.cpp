#include "clock/separator_parsing.h"

#include <string>

namespace varnel {

namespace {

std::string ExpandComposites(std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    const char field = format[i + 1];
    switch (field) {
      case 'D':
        out += "%m/%d/%y";
        break;
      case 'F':
        out += "%Y-%m-%d";
        break;
      case 'T':
        out += "%H:%M:%S";
        break;
      case 'R':
        out += "%H:%M";
        break;
      case 'r':
        out += "%I:%M:%S %p";
        break;
      default:
        out += '%';
        out += field;
        break;
    }
    ++i;
  }
  return out;
}

// Index just past the field that starts at `percent` ("%d", "%Od", "%-d", "%4Y" ...).
std::size_t SkipField(const std::string& format, std::size_t percent) {
  std::size_t i = percent + 1;
  while (i < format.size() &&
         std::string_view("_-0^#EO123456789").find(format[i]) != std::string_view::npos) {
    ++i;
  }
  return i < format.size() ? i + 1 : i;
}

}  // namespace

char SeparatorFromFormat(std::string_view format, char fallback) {
  const std::string expanded = ExpandComposites(format);
  const std::size_t first = expanded.find('%');
  if (first == std::string::npos) {
    return fallback;
  }
  const std::size_t after_first = SkipField(expanded, first);
  const std::size_t second = expanded.find('%', after_first);
  if (second == std::string::npos || second - after_first != 1) {
    return fallback;
  }
  const auto separator = static_cast<unsigned char>(expanded[after_first]);
  // A control character or a digit would break the fixed layout of the clock text.
  if (separator < 32 || separator == 127 || (separator >= '0' && separator <= '9')) {
    return fallback;
  }
  return static_cast<char>(separator);
}

}  // namespace varnel
