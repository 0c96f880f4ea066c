// Displays behind serial device servers on the network (tcp:// and rfc2217://).
#pragma once

#include <memory>

#include "line/clock_line.h"
#include "line/open_cancel.h"

namespace varnel {

// Connects to `address` (kind kTcp or kRfc2217) and, for RFC 2217, asks the server for the
// display's line settings. Throws NetworkLineError, also when `cancel` gives the open up.
std::unique_ptr<ClockLine> OpenNetworkLine(const LineAddress& address,
                                           OpenCancel* cancel = nullptr);

}  // namespace varnel
