// One log line to standard output, straight to the descriptor and not through stdio's buffer:
// a write that a full pipe holds up then holds no lock of stdio's, so the program can still end
// (exit flushes stdio's streams, and would wait for that lock and that pipe).
#pragma once

#include <string>

namespace varnel::sync {

// The line and its end of line (CR LF on Windows, as a console expects), whole; false when
// standard output takes it no longer (a pipe whose reader has gone).
bool WriteStandardOutputLine(const std::string& line);

}  // namespace varnel::sync
