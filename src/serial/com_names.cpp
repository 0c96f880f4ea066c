#include "serial/com_names.h"

#include <cctype>

namespace varnel {

namespace {

constexpr std::size_t kMostDigits = 5;

}  // namespace

std::string ComName(int number) { return "COM" + std::to_string(number); }

int ComNumber(const std::string& text) {
  if (text.size() < 4 || text.size() > 3 + kMostDigits || !ComLettersMatch(text.substr(0, 3)) ||
      text[3] == '0') {
    return 0;
  }
  int number = 0;
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
      return 0;
    }
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

}  // namespace varnel
