#include "host/exit_codes.h"

#include <cstdio>

namespace varnel::host {

namespace {

struct Meaning {
  ExitCode code;
  const char* text;
};

// A check that is stopped has no verdict: UNKNOWN, as a monitoring system reads any plugin it
// had to cut short; 130 would be read as an out-of-range code.
constexpr Meaning kMeanings[] = {
    {kExitOk, "done; check: OK; watch: ended by Ctrl+C, SIGTERM or SIGHUP"},
    {kExitWarning, "check: WARNING, the offset is beyond --warn"},
    {kExitCritical, "check: CRITICAL, the offset is beyond --crit"},
    {kExitUnknown,
     "check: UNKNOWN, no verdict (no report, port trouble, bad usage, stopped by a signal)"},
    {kExitNotTaken, "set: the display's report after setting is more than 0.5 s off the PC clock"},
    {kExitNoReport,
     "no report from the display in time (set: 3 s after sending; watch: --silence)"},
    {kExitCannotOpen,
     "the port cannot be opened (the message and its Windows error code on standard error); "
     "sync-now: the display is absent"},
    {kExitLineFailed, "the line failed or the display vanished (unplugged) while in use"},
    {kExitNotSynced,
     "set --require-synced, sync-now: the PC clock is not synchronised; nothing was sent"},
    {kExitUsage, "bad usage: unknown command or option, bad value, bad port name"},
    {kExitInternal, "anything else that went wrong (the message says what)"},
    {kExitNoPermission,
     "missing rights: service (Windows) needs an administrator; sync-now needs root or the "
     "sync's own user"},
    {kExitInterrupted,
     "set: stopped by Ctrl+C, SIGTERM or SIGHUP (standard output says whether it sent)"},
};

const char* const kAfterTable = R"(
Ports: COM1..COM16 as the window names them (Linux: COM1-4 /dev/ttyS0-3, COM5-12
/dev/ttyUSB0-7, COM13-16 /dev/ttyACM0-3; Windows: any COMn), a device path such as
/dev/ttyUSB0 or /dev/serial/by-id/... on Linux, or a serial device server on the network:
tcp://HOST:PORT (raw TCP) or rfc2217://HOST:PORT (Telnet COM port control).

Offsets: the whole seconds come from the display's report, the fraction from the arrival of
its "*"; this holds for displays that report at their own change of second. Positive: the
display is ahead of the PC clock.)";

}  // namespace

std::string ExitCodeMeaning(int code) {
  for (const Meaning& meaning : kMeanings) {
    if (meaning.code == code) {
      return meaning.text;
    }
  }
  return {};
}

std::string ExitCodeHelp() {
  std::string help = "Exit codes:\n";
  for (const Meaning& meaning : kMeanings) {
    char code[8];
    (void)std::snprintf(code, sizeof code, "  %-4d ", static_cast<int>(meaning.code));
    help += code + std::string(meaning.text) + "\n";
  }
  return help + kAfterTable;
}

}  // namespace varnel::host
