// The exit codes of varnel-clock, one meaning each. The meanings are written once, in the table
// of exit_codes.cpp that --help (and so varnel-clock(1)) and the JSON of a failure show. check
// keeps to the monitoring-plugin codes 0..3 for everything it reports.
#pragma once

#include <string>

namespace varnel::host {

enum ExitCode : int {
  kExitOk = 0,
  kExitWarning = 1,
  kExitCritical = 2,
  kExitUnknown = 3,
  kExitNotTaken = 4,
  kExitNoReport = 5,
  kExitCannotOpen = 6,
  kExitLineFailed = 7,
  kExitNotSynced = 8,
  kExitUsage = 64,
  kExitInternal = 70,
  kExitNoPermission = 77,
  kExitInterrupted = 130,
};

// What `code` means, as the table says it ("the port cannot be opened ...").
std::string ExitCodeMeaning(int code);

// The table for --help, followed by what a port and an offset are.
std::string ExitCodeHelp();

}  // namespace varnel::host
