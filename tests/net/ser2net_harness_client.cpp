/*
 * Client end of a line-based text protocol spoken with ser2net_harness.py. Each method sends one
 * request line through Call, waits for one answer line, and checks its first word with After.
 * Bytes for the serial line travel as lowercase hex in both directions. The harness port is a
 * file-level static, set from main before any harness is built.
 */
#include "ser2net_harness_client.h"

#include <stdexcept>

namespace varnel::testing {

namespace {

// 0 means the program ran without --harness-port.
int listen_port = 0;

// Two lowercase hex digits per byte, high half first: "\r\xff" becomes "0dff".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Reads two digits at a time. A lone trailing digit is ignored, and a non-hex pair makes std::stoi
// throw.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Throws with the harness's whole answer when it does not start with `word`. Otherwise returns
// what follows the word and one separator: "PORT 4000" gives "4000", and a bare "OK" gives "".
std::string After(const std::string& answer, const std::string& word) {
  if (answer.compare(0, word.size(), word) != 0) {
    throw std::runtime_error("ser2net harness: " + answer);
  }
  return answer.size() > word.size() ? answer.substr(word.size() + 1) : "";
}

}  // namespace

void Ser2netHarness::SetListenPort(int port) { listen_port = port; }
int Ser2netHarness::ListenPort() { return listen_port; }

// Connects to the harness on loopback, giving the connect 10 s.
Ser2netHarness::Ser2netHarness()
    : control_(ConnectSocket("127.0.0.1", listen_port, std::chrono::seconds(10))) {}

int Ser2netHarness::Serve(const std::string& mode, const std::string& family,
                          const std::string& settings) {
  return std::stoi(After(Call("SERVE " + mode + " " + family + " " + settings), "PORT"));
}

void Ser2netHarness::Stop() { After(Call("STOP"), "OK"); }
void Ser2netHarness::Start() { After(Call("START"), "OK"); }

void Ser2netHarness::SendFromLine(const std::string& bytes) {
  After(Call("SEND " + Hex(bytes)), "OK");
}

std::string Ser2netHarness::ReceiveOnLine(std::size_t count, std::chrono::milliseconds timeout) {
  return Unhex(
      After(Call("RECV " + std::to_string(count) + " " + std::to_string(timeout.count())), "DATA"));
}

std::string Ser2netHarness::LineSettings() { return After(Call("LINE"), "LINE"); }
int Ser2netHarness::ServeMute() { return std::stoi(After(Call("MUTE"), "PORT")); }
int Ser2netHarness::ServeFull() { return std::stoi(After(Call("FULL"), "PORT")); }

// Bytes after the first newline stay in inbox_ for the next call, so two answers that arrive
// together are not lost. The inbox is checked before every receive. Receives wait in 500 ms
// slices, so the 90 s deadline is checked between them. A closed connection throws at once.
std::string Ser2netHarness::Call(const std::string& request) {
  const std::string line = request + "\n";
  if (control_.socket->Send(line.data(), static_cast<int>(line.size()), std::chrono::seconds(10)) !=
      static_cast<int>(line.size())) {
    throw std::runtime_error("ser2net harness: cannot send " + request);
  }
  // Starting ser2net on a loaded machine may take a while; the harness bounds it itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    const auto end = inbox_.find('\n');
    if (end != std::string::npos) {
      std::string answer = inbox_.substr(0, end);
      inbox_.erase(0, end + 1);
      return answer;
    }
    char buffer[4096];
    const ReadResult got =
        control_.socket->Receive(buffer, sizeof buffer, std::chrono::milliseconds(500));
    if (got.status == ReadStatus::kData) {
      inbox_.append(buffer, static_cast<std::size_t>(got.bytes));
    } else if (got.status == ReadStatus::kGone || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("ser2net harness: no answer to " + request);
    }
  }
}

}  // namespace varnel::testing
