// A display on a serial port of this PC, as a ClockLine.
#pragma once

#include <memory>
#include <string>

#include "line/clock_line.h"

namespace varnel {

// Opens `device_path` exclusively, as the window's port does (same steps, texts and codes).
// Throws SerialError.
std::unique_ptr<ClockLine> OpenSerialLine(const std::string& device_path);

}  // namespace varnel
