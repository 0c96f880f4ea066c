// The numbers a user gives, on the command line or in the config file, and the range each must
// keep. NaN and the infinities are outside every range, and a range reads as plain figures.
#pragma once

#include <string>

namespace varnel::sync {

struct NumberRange {
  double low;
  double high;
  const char* unit;  // "seconds"; "" for a count, which must be whole
};

// "a number of seconds from 10 to 604800".
std::string RangeText(const NumberRange& range);

// Empty when `value` is a finite number within `range`; otherwise what it must be
// ("must be a number of seconds from 10 to 604800").
std::string RangeProblem(double value, const NumberRange& range);

// The number `text` spells whole ("0.25", "1e3"), checked against `range` as above; a text
// that is no number gets the same message.
std::string RangeProblem(const std::string& text, const NumberRange& range, double* value);

}  // namespace varnel::sync
