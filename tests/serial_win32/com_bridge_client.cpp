/*
 * Talks to com_bridge.py over a loopback TCP connection with a line protocol. Each request is one
 * text line made of a verb and a COM number; each reply is one line, and a reply starting with ERR
 * becomes a std::runtime_error. Byte data travels as lowercase hex in both directions.
 * SetListenPort must be called before any ComBridge is constructed, because the constructor
 * connects at once.
 */
#include "com_bridge_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace varnel::testing {

namespace {

// Shared by every ComBridge; 0 until SetListenPort sets it.
int listen_port = 0;

// Writes two digits per byte, high nibble first: the byte 10 becomes "0a".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Reads two digits at a time. A trailing odd digit is dropped, and a pair that is not hex makes
// std::stoi throw.
std::string Unhex(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

SOCKET AsSocket(std::uintptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

void ComBridge::SetListenPort(int port) { listen_port = port; }

int ComBridge::ListenPort() { return listen_port; }

ComBridge::ComBridge() : socket_(static_cast<std::uintptr_t>(INVALID_SOCKET)) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    throw std::runtime_error("socket() failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(listen_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    throw std::runtime_error("cannot reach com_bridge.py");
  }
  socket_ = static_cast<std::uintptr_t>(s);
}

ComBridge::~ComBridge() { closesocket(AsSocket(socket_)); }

// Loops on send because send may take only part of the line, then reads until inbox_ holds a
// newline. Bytes after that newline stay in inbox_ for the next call, so replies split across recv
// calls, or sharing one, are both handled in order.
std::string ComBridge::Call(const std::string& request) {
  const std::string line = request + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const int n =
        send(AsSocket(socket_), line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) {
      throw std::runtime_error("com_bridge.py went away");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::size_t end = 0;
  while ((end = inbox_.find('\n')) == std::string::npos) {
    char buffer[4096];
    const int n = recv(AsSocket(socket_), buffer, sizeof buffer, 0);
    if (n <= 0) {
      throw std::runtime_error("com_bridge.py went away");
    }
    inbox_.append(buffer, static_cast<std::size_t>(n));
  }
  std::string reply = inbox_.substr(0, end);
  inbox_.erase(0, end + 1);
  // rfind with position 0 tests only the prefix.
  if (reply.rfind("ERR", 0) == 0) {
    throw std::runtime_error("com_bridge.py: " + reply + " (after " + request + ")");
  }
  return reply;
}

void ComBridge::Reset(int com) { Call("RESET " + std::to_string(com)); }

void ComBridge::Send(int com, const std::string& bytes) {
  Call("SEND " + std::to_string(com) + " " + Hex(bytes));
}

// The reply's first word is dropped and the rest is turned back from hex into bytes.
std::string ComBridge::Receive(int com, std::size_t count, std::chrono::milliseconds timeout) {
  const std::string reply = Call("RECV " + std::to_string(com) + " " + std::to_string(count) + " " +
                                 std::to_string(timeout.count()));
  return Unhex(reply.substr(reply.find(' ') + 1));
}

void ComBridge::Vanish(int com) { Call("VANISH " + std::to_string(com)); }

void ComBridge::Restore(int com) { Call("RESTORE " + std::to_string(com)); }

void ComBridge::LinkToPlainFile(int com) { Call("PLAIN " + std::to_string(com)); }

// The count is the number after the reply's first space.
int ComBridge::Holders(int com) {
  const std::string reply = Call("HOLDERS " + std::to_string(com));
  return std::stoi(reply.substr(reply.find(' ') + 1));
}

void ComBridge::Flood(int com, bool on) {
  Call("FLOOD " + std::to_string(com) + (on ? " 1" : " 0"));
}

void ComBridge::Stall(int com, bool on) {
  Call("STALL " + std::to_string(com) + (on ? " 1" : " 0"));
}

std::string ComBridge::LineSettings(int com) {
  const std::string reply = Call("LINE " + std::to_string(com));
  return reply.substr(reply.find(' ') + 1);
}

}  // namespace varnel::testing
