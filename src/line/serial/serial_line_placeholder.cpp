// Placeholder until the serial lines are built.
#include "line/serial_line.h"
#include "serial/serial_error.h"

namespace varnel {

std::unique_ptr<ClockLine> OpenSerialLine(const std::string& /*device_path*/) {
  throw SerialError(kOpenFailed, 50);
}

}  // namespace varnel
