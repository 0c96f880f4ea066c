// toml++ 3.3 (Debian 12's) reaches a path it marks unreachable, undefined behaviour, when it looks
// for whitespace and meets some characters beyond ASCII (Latin-1 letters among them): outside
// quotes and comments, and right after the line-ending backslash of a """ string. A config never
// needs such a character there, so the text is refused before the parser sees it.
#pragma once

#include <string>
#include <string_view>

namespace varnel::sync {

// The line (from 1) of the first character beyond ASCII that stands where the parser would look
// for whitespace, or 0 when there is none.
int LineOfCharacterBeyondAscii(std::string_view text);

}  // namespace varnel::sync
