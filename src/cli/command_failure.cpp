#include "cli/command_failure.h"

#include <iostream>

#include "cli/readings.h"

namespace varnel::cli {

void TellFailure(bool json, const std::string& command, const std::string& why, int exit_code) {
  if (json) {
    PrintJson({{"command", command}, {"ok", false}, {"error", why}, {"exit_code", exit_code}});
    return;
  }
  std::cerr << "varnel-clock " << command << ": " << why << '\n';
}

}  // namespace varnel::cli
