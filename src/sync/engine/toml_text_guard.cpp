#include "sync/engine/toml_text_guard.h"

#include <cstdio>

namespace varnel::sync {

namespace {

// The code points whose whitespace test in toml++ 3.3 has no defined result.
bool Mishandled(char32_t c) {
  const bool low = c >= 0xA1 && c <= 0x499;
  const bool middle = c >= 0x2C5E && c <= 0x3057 && c != 0x3000;
  const bool high = c >= 0xFB26 && c <= 0xFEFE;
  return low || middle || high;
}

// The code point of the UTF-8 sequence at `text[at]` and its length, or a length of 0 when the
// bytes there are no well-formed UTF-8 (stray, overlong, surrogate, beyond U+10FFFF, cut short).
std::size_t Decode(std::string_view text, std::size_t at, char32_t* c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    *c = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *c = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    *c = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return 0;
    }
    *c = (*c << 6) | (byte(at + i) & 0x3F);
  }
  const bool surrogate = *c >= 0xD800 && *c <= 0xDFFF;
  return *c < least || surrogate || *c > 0x10FFFF ? 0 : length;
}

}  // namespace

std::optional<TextFault> FindTextFault(std::string_view text) {
  int line = 1;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = Decode(text, at, &c);
    if (length == 0) {
      return TextFault{line, "not UTF-8 text"};
    }
    if (Mishandled(c)) {
      char code[8];
      (void)std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
      return TextFault{line, std::string("U+") + code + ": write such a character as \\u" + code +
                                 " inside double quotes, and not in comments or bare text"};
    }
    line += c == '\n' ? 1 : 0;
    at += length;
  }
  return std::nullopt;
}

}  // namespace varnel::sync
