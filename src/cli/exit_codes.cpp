#include "cli/exit_codes.h"

namespace varnel::cli {

const char* const kExitCodeHelp = R"(Exit codes:
  0    done; check: OK; watch: ended by Ctrl+C or SIGTERM
  1    check: WARNING, the offset is beyond --warn
  2    check: CRITICAL, the offset is beyond --crit
  3    check: UNKNOWN, no verdict (no report, the port cannot be opened or failed, bad usage)
  4    set: the display's report after setting is more than 0.5 s off the PC clock
  5    no report from the display in time (set: 3 s after sending; watch: --silence)
  6    the port cannot be opened (the message and its Windows error code on standard error)
  7    the line failed or the display vanished (unplugged) while in use
  8    set --require-synced: the PC clock is not synchronised; nothing was sent
  64   bad usage: unknown command or option, bad value, bad port name
  70   anything else that went wrong (the message says what)
  77   service (Windows): administrator rights are needed
  130  Ctrl+C or SIGTERM before set or check had finished

Ports: COM1..COM16 as the window names them (Linux: COM1-4 /dev/ttyS0-3, COM5-12
/dev/ttyUSB0-7, COM13-16 /dev/ttyACM0-3; Windows: any COMn), or a device path such as
/dev/ttyUSB0 or /dev/serial/by-id/... on Linux.

Offsets: the whole seconds come from the display's report, the fraction from the arrival of
its "*"; this holds for displays that report at their own change of second. Positive: the
display is ahead of the PC clock.)";

}  // namespace varnel::cli
