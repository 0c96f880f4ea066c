// Finding the date and time separators in strftime-style formats (the locale's D_FMT and T_FMT).
#pragma once

#include <string_view>

#include "clock/clock_source.h"

namespace varnel {

// The text between the first two fields of `format` when that is a single character; otherwise
// `fallback`. Composite fields (%D, %F, %T, %R, %r) are expanded first.
char SeparatorFromFormat(std::string_view format, char fallback);

}  // namespace varnel
