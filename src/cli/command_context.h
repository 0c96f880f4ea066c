// What every command shares: the global options and the exit code it leaves behind.
#pragma once

#include <string>

#include "host/exit_codes.h"

namespace varnel::cli {

struct CommandContext {
  bool json = false;          // one JSON object per result on standard output instead of text
  std::string status_socket;  // a running sync's status channel (empty: the default)
  int exit_code = host::kExitOk;
};

}  // namespace varnel::cli
