#include "line/network_lines.h"

#include <mutex>
#include <set>
#include <string>

#include "line/network/network_socket.h"
#include "line/network/raw_tcp_line.h"
#include "line/network/rfc2217_line.h"

namespace varnel {

namespace {

// Generous for a device server across a site's network, short enough that a wrong address is
// reported before anyone wonders whether the program hangs.
constexpr std::chrono::seconds kConnectTime{5};
constexpr std::chrono::seconds kAnswerTime{5};
// Once the line's settings are confirmed, the other requests (flow control, DTR, RTS) get this
// long: a server that answers them at all answers them with the rest, in the same exchange.
constexpr std::chrono::milliseconds kOptionalGrace{500};

// Servers that left some of those requests unanswered (ser2net on a line without modem lines):
// they are asked again at every open, but not waited for again.
class SilentServers {
 public:
  bool Known(const std::string& server) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return servers_.count(server) != 0;
  }
  void Add(const std::string& server) {
    const std::lock_guard<std::mutex> lock(mutex_);
    servers_.insert(server);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> servers_;
};

SilentServers& Silent() {
  static SilentServers servers;
  return servers;
}

}  // namespace

std::unique_ptr<ClockLine> OpenNetworkLine(const LineAddress& address, OpenCancel* cancel) {
  // The texts of NetworkLineError do not repeat the address: whoever reports them names it, as
  // for a serial port's errors.
  if (address.kind == LineAddress::Kind::kSerial) {
    throw NetworkLineError("not a network address");
  }
  Connection connection = ConnectSocket(address.host, address.port, kConnectTime, cancel);
  if (address.kind == LineAddress::Kind::kRfc2217) {
    const std::string server = address.host + " " + std::to_string(address.port);
    const bool known_silent = Silent().Known(server);
    bool all_answered = true;
    auto line = MakeRfc2217Line(std::move(connection), kAnswerTime,
                                known_silent ? std::chrono::milliseconds(0) : kOptionalGrace,
                                &all_answered, cancel);
    if (!all_answered && !known_silent) {
      Silent().Add(server);
    }
    return line;
  }
  return MakeRawTcpLine(std::move(connection));
}

}  // namespace varnel
