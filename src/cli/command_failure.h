// A command that fails says why once: as one JSON object on standard output under --json (a
// program reading it always gets an answer), else as a line on standard error.
#pragma once

#include <string>

namespace varnel::cli {

// {"command": ..., "ok": false, "error": why, "exit_code": code} or "varnel-clock COMMAND: why".
void TellFailure(bool json, const std::string& command, const std::string& why, int exit_code);

}  // namespace varnel::cli
