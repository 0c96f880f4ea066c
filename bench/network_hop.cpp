// The network hop to a display behind ser2net: from handing the 22-byte set-clock packet to a
// tcp:// or rfc2217:// line until its last byte is on ser2net's serial line (a pseudo-terminal
// here), over 127.0.0.1. Starts its own ser2net; prints the line's notes, median, p99 and max.
//   network_hop [/usr/sbin/ser2net]
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/pty_peer.h"
#include "line/network_lines.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  close(s);
  return bound ? ntohs(a.sin_port) : 0;
}

void Measure(const std::string& ser2net, const std::string& mode) {
  varnel::testing::PtyPeer line_end;
  const int port = FreePort();
  const std::string config = "/tmp/varnel-network-hop-" + std::to_string(getpid()) + ".yaml";
  std::ofstream(config) << "connection: &display\n  accepter: "
                        << (mode == "rfc2217" ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1,"
                        << port << "\n  connector: serialdev," << line_end.Path()
                        << ",9600n81,local\n  options:\n    mdns: false\n";
  std::vector<std::string> words = {ser2net, "-n", "-u", "-c", config};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t server = -1;
  posix_spawn(&server, ser2net.c_str(), nullptr, nullptr, argv.data(), environ);

  varnel::LineAddress address;
  address.kind =
      mode == "rfc2217" ? varnel::LineAddress::Kind::kRfc2217 : varnel::LineAddress::Kind::kTcp;
  address.host = "127.0.0.1";
  address.port = port;
  address.text = mode + "://127.0.0.1:" + std::to_string(port);
  std::unique_ptr<varnel::ClockLine> line;
  for (int attempt = 0; !line; ++attempt) {
    try {
      line = varnel::OpenNetworkLine(address);
    } catch (const varnel::NetworkLineError& error) {
      if (attempt == 400) {
        (void)std::fprintf(stderr, "%s\n", error.what());
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::printf("%s\n", address.text.c_str());
  for (const auto& note : line->Notes()) {
    std::printf("  note: %s\n", note.c_str());
  }

  const std::string packet = "*1:00=050324,140710#\r\n";
  constexpr int kPackets = 300;
  std::vector<double> micros;
  for (int i = 0; i < kPackets; ++i) {
    const auto sent_at = Clock::now();
    line->Write(packet.data(), static_cast<int>(packet.size()), std::chrono::seconds(1));
    if (line_end.Receive(packet.size()) != packet) {
      (void)std::fprintf(stderr, "packet %d did not arrive whole\n", i);
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent_at).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  line.reset();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  unlink(config.c_str());
  if (micros.empty()) {
    return;
  }
  std::sort(micros.begin(), micros.end());
  std::printf("  22 bytes to the serial line: median %.0f us, p99 %.0f us, max %.0f us (%zu)\n",
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
              micros.size());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string ser2net = argc > 1 ? argv[1] : "/usr/sbin/ser2net";
    Measure(ser2net, "tcp");
    Measure(ser2net, "rfc2217");
    return 0;
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "network_hop: %s\n", error.what());
    return 1;
  }
}
