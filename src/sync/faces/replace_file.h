// A file rewritten whole, so that a reader (a textfile collector) never sees half of it: the text
// goes to a temporary file of an unpredictable name beside it, made afresh (never an existing
// file or a link another user planted there), and is renamed over it once on disk. The file is
// readable by everyone (0644 on Linux) whatever the umask, for a collector running as another
// user.
#pragma once

#include <string>

namespace varnel::sync {

// Throws std::runtime_error, leaving no temporary behind.
void ReplaceFile(const std::string& path, const std::string& text);

// "PATH.XXXXXXXXXXXX.tmp" with a random part that differs at each call.
std::string TemporaryNameBeside(const std::string& path);

}  // namespace varnel::sync
