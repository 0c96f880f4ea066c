// Where the HTTP face listens: "ADDR:PORT" as the config's http_listen and sync's --http give it.
// ADDR is an IPv4 address, an IPv6 address in brackets, or "localhost"; no other host name, so
// that whether it is loopback is known without asking a resolver (a name such as the machine's
// own may resolve to 127.0.1.1 and would pass for a public address).
#pragma once

#include <stdexcept>
#include <string>

namespace varnel::sync {

struct HttpListen {
  std::string host;  // as bound: "127.0.0.1", "::1" (no brackets), "0.0.0.0"
  int port = 0;
  bool loopback = false;  // 127.0.0.0/8, ::1, localhost: the Host check applies
};

class BadHttpListen : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws BadHttpListen, its message saying what is wrong with `text`.
HttpListen ParseHttpListen(const std::string& text);

}  // namespace varnel::sync
