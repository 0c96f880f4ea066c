// The exit codes of varnel-clock, one meaning each, shown in --help and the README. check keeps
// to the monitoring-plugin codes 0..3 for everything it reports.
#pragma once

namespace varnel::cli {

enum ExitCode : int {
  kExitOk = 0,             // done; check: OK; watch: ended by Ctrl+C or SIGTERM
  kExitWarning = 1,        // check: offset beyond --warn
  kExitCritical = 2,       // check: offset beyond --crit
  kExitUnknown = 3,        // check: no verdict (no report, port trouble, bad usage)
  kExitNotTaken = 4,       // set: the display's report after setting is still off
  kExitNoReport = 5,       // no report from the display in time
  kExitCannotOpen = 6,     // the port cannot be opened
  kExitLineFailed = 7,     // the line failed or the display vanished while in use
  kExitNotSynced = 8,      // set --require-synced: PC clock not synchronised, nothing sent
  kExitUsage = 64,         // unknown command or option, bad value, bad port name
  kExitInternal = 70,      // anything else that went wrong (the message says what)
  kExitNoPermission = 77,  // service install, uninstall, start, stop: administrator rights needed
  kExitInterrupted = 130,  // Ctrl+C or SIGTERM before set or check finished
};

// The table for --help and the README.
extern const char* const kExitCodeHelp;

}  // namespace varnel::cli
