// rfc2217://host:port: the display's bytes inside Telnet, with the line settings asked of the
// server through COM-PORT-OPTION before the line is handed out.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "line/clock_line.h"
#include "line/network/network_socket.h"
#include "line/open_cancel.h"

namespace varnel {

// Negotiates on `connection`; the baud rate and framing must be confirmed within
// `answer_time`, the other requests (flow control, DTR, RTS) within `optional_grace` after them.
// `all_answered`, when given, tells whether the server answered every request. Throws
// NetworkLineError when the required ones are not confirmed, or when `cancel` gives it up.
std::unique_ptr<ClockLine> MakeRfc2217Line(
    Connection connection, std::chrono::milliseconds answer_time,
    std::chrono::milliseconds optional_grace = std::chrono::milliseconds(500),
    bool* all_answered = nullptr, OpenCancel* cancel = nullptr);

}  // namespace varnel
