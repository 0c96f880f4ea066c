#include "line/network_lines.h"

#include "line/network/network_socket.h"
#include "line/network/raw_tcp_line.h"
#include "line/network/rfc2217_line.h"

namespace varnel {

namespace {

// Generous for a device server across a site's network, short enough that a wrong address is
// reported before anyone wonders whether the program hangs.
constexpr std::chrono::seconds kConnectTime{5};
constexpr std::chrono::seconds kAnswerTime{5};

}  // namespace

std::unique_ptr<ClockLine> OpenNetworkLine(const LineAddress& address) {
  const bool rfc2217 = address.kind == LineAddress::Kind::kRfc2217;
  const std::string label =
      !address.text.empty()
          ? address.text
          : (rfc2217 ? "rfc2217://" : "tcp://") + address.host + ":" + std::to_string(address.port);
  if (address.kind == LineAddress::Kind::kSerial) {
    throw NetworkLineError(label + ": not a network address");
  }
  Connection connection = ConnectSocket(address.host, address.port, kConnectTime, label);
  if (rfc2217) {
    return MakeRfc2217Line(std::move(connection), label, kAnswerTime);
  }
  return MakeRawTcpLine(std::move(connection));
}

}  // namespace varnel
