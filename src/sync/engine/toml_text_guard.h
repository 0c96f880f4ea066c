// toml++ 3.3 (Debian 12's) reaches a path it marks unreachable, undefined behaviour, when it asks
// whether some characters beyond ASCII are whitespace: U+00A1-U+0499 (Latin-1 letters, Greek,
// Cyrillic), U+2C5E-U+3057 and U+FB26-U+FEFE. Where it asks depends on how it reads a broken
// file, so the text is checked before it parses: such characters are refused anywhere (a string
// may hold them as \uXXXX escapes), and so is anything that is not UTF-8, which TOML requires.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::sync {

struct TextFault {
  int line = 0;  // from 1
  std::string what;
};

std::optional<TextFault> FindTextFault(std::string_view text);

}  // namespace varnel::sync
