#include "sync/faces/http_listen.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace varnel::sync {

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Four decimal parts of at most 255; true with `first` the first of them.
bool Ipv4(const std::string& text, int* first) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  const bool good = parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const auto& p) {
                      return AllDigits(p) && p.size() <= 3 && std::stoi(p) <= 255;
                    });
  if (good) {
    *first = std::stoi(parts[0]);
  }
  return good;
}

// Hex digits, colons and the dots of an embedded IPv4 tail; the bind says the rest.
bool Ipv6(const std::string& text) {
  return text.find(':') != std::string::npos && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
         });
}

}  // namespace

HttpListen ParseHttpListen(const std::string& text) {
  const std::string::size_type colon = text.rfind(':');
  if (colon == std::string::npos) {
    throw BadHttpListen("\"" + text + "\" must be ADDR:PORT, e.g. 127.0.0.1:10500");
  }
  const std::string port = text.substr(colon + 1);
  if (!AllDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
    throw BadHttpListen("\"" + text + "\": the port must be a number from 1 to 65535");
  }
  HttpListen listen;
  listen.port = std::stoi(port);
  std::string host = text.substr(0, colon);
  int first = 0;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
      Ipv6(host.substr(1, host.size() - 2))) {
    listen.host = host.substr(1, host.size() - 2);
    listen.loopback = listen.host == "::1";
  } else if (Ipv4(host, &first)) {
    listen.host = host;
    listen.loopback = first == 127;
  } else if (host == "localhost") {
    listen.host = "127.0.0.1";
    listen.loopback = true;
  } else {
    throw BadHttpListen("\"" + text +
                        "\": the address must be an IPv4 address, an IPv6 address in brackets "
                        "or localhost");
  }
  return listen;
}

}  // namespace varnel::sync
