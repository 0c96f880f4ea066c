// tcp://host:port: the display's bytes as they are, over a device server's raw TCP port.
#pragma once

#include <memory>
#include <string>

#include "line/clock_line.h"
#include "line/network/network_socket.h"

namespace varnel {

std::unique_ptr<ClockLine> MakeRawTcpLine(Connection connection);

}  // namespace varnel
