#include "sync/engine/number_range.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varnel::sync {

namespace {

// Whole numbers as they are written, never "1e+06"; fractions to the digits they need.
std::string Figure(double value) {
  char text[32];
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    (void)std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    (void)std::snprintf(text, sizeof text, "%.6g", value);
  }
  return text;
}

}  // namespace

std::string RangeText(const NumberRange& range) {
  const bool count = range.unit[0] == '\0';
  return (count ? std::string("a whole number") : std::string("a number of ") + range.unit) +
         " from " + Figure(range.low) + " to " + Figure(range.high);
}

std::string RangeProblem(double value, const NumberRange& range) {
  const bool whole = range.unit[0] != '\0' || std::floor(value) == value;
  if (std::isfinite(value) && value >= range.low && value <= range.high && whole) {
    return {};
  }
  return "must be " + RangeText(range);
}

std::string RangeProblem(const std::string& text, const NumberRange& range, double* value) {
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
    return "must be " + RangeText(range);
  }
  *value = number;
  return RangeProblem(number, range);
}

}  // namespace varnel::sync
