// The test program's end of ser2net_harness.py, which runs a real ser2net with a pseudo-terminal
// as its serial line: start, kill and restart the server, and play the line's far end.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "line/network/network_socket.h"

namespace varnel::testing {

class Ser2netHarness {
 public:
  // The harness passes --harness-port=N; 0 when the program runs without it.
  static void SetListenPort(int port);
  static int ListenPort();

  Ser2netHarness();  // connects; throws std::runtime_error

  // A fresh line and ser2net listening on it: mode "tcp" or "rfc2217", family "ipv4", "ipv6" or
  // "any", settings as ser2net writes them ("9600n81"). Returns the TCP port.
  int Serve(const std::string& mode, const std::string& family = "ipv4",
            const std::string& settings = "9600n81");
  void Stop();   // kills ser2net
  void Start();  // starts it again, same port and line
  void SendFromLine(const std::string& bytes);
  // What reached the line: `count` bytes, or fewer when `timeout` passes first.
  std::string ReceiveOnLine(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // "speed=9600 csize=8 parenb=0 cstopb=0 crtscts=0"
  std::string LineSettings();
  // Servers that make an open wait (no ser2net): one whose connections are never answered, one
  // whose connect never completes. Return the TCP port.
  int ServeMute();
  int ServeFull();

 private:
  std::string Call(const std::string& request);

  Connection control_;
  std::string inbox_;
};

}  // namespace varnel::testing
