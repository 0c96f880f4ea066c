// rfc2217://host:port: the display's bytes inside Telnet, with the line settings asked of the
// server through COM-PORT-OPTION before the line is handed out.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "line/clock_line.h"
#include "line/network/network_socket.h"

namespace varnel {

// Negotiates on `connection`; the baud rate and framing must be confirmed within
// `answer_time`. Throws NetworkLineError (its text starting with `label`) when they are not.
std::unique_ptr<ClockLine> MakeRfc2217Line(Connection connection, const std::string& label,
                                           std::chrono::milliseconds answer_time);

}  // namespace varnel
