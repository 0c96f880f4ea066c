// Placeholder until the network lines are built.
#include "line/network_lines.h"

namespace varnel {

std::unique_ptr<ClockLine> OpenNetworkLine(const LineAddress& address) {
  throw NetworkLineError(address.text + ": network lines are not built yet");
}

}  // namespace varnel
