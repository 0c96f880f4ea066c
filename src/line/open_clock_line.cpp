#include "line/clock_line.h"
#include "line/network_lines.h"
#include "line/serial_line.h"

namespace varnel {

std::unique_ptr<ClockLine> OpenClockLine(const LineAddress& address, OpenCancel* cancel) {
  if (address.kind == LineAddress::Kind::kSerial) {
    return OpenSerialLine(address.device);
  }
  return OpenNetworkLine(address, cancel);
}

}  // namespace varnel
