// A name or a port as the log and the status table show it: control characters, ASCII's
// (U+0000-U+001F, U+007F) and those beyond (U+0080-U+009F: CSI, U+009B, moves a terminal's
// cursor like ESC [), are written as escapes, so that text from a config or a command line
// cannot break a log line or steer the terminal that shows it. So is any byte that is not UTF-8.
// The rest of the text is left as it is.
#pragma once

#include <string>

namespace varnel::sync {

// "\x1b" for a byte of ASCII's controls or one that is not UTF-8, "\u009b" for a C1 control.
std::string ShownText(const std::string& text);

}  // namespace varnel::sync
