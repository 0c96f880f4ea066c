#include "serial/serial_error.h"

namespace varnel {

SerialError::SerialError(const std::string& what_failed, unsigned long win_error_code)
    : LineError(what_failed + " (win error code: " + std::to_string(win_error_code) + ")"),
      code_(win_error_code) {}

}  // namespace varnel
