#include <algorithm>
#include <cctype>
#include <string>

#include "line/clock_line.h"
#include "line/line_address_rules.h"
#include "serial/com_names.h"
#include "serial/serial_device.h"

namespace varnel {

namespace {

const char* const kForms = "a port is COMn, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "host:port" or "[v6 address]:port".
void ParseHostAndPort(const std::string& text, const std::string& rest, LineAddress* address) {
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
    throw BadLineAddress(text + ": needs a host and a port (" + kForms + ")");
  }
  std::string host = rest.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = 0;
  for (std::size_t i = colon + 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c < '0' || c > '9' || port > 65535) {
      port = -1;
      break;
    }
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535 || host.empty()) {
    throw BadLineAddress(text + ": the port must be a number from 1 to 65535");
  }
  address->host = host;
  address->port = port;
}

}  // namespace

LineAddress ParseLineAddress(const std::string& text) {
  LineAddress address;
  address.text = text;
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (control) {
    throw BadLineAddress("a port name holding a control character (" + std::string(kForms) + ")");
  }
  if (StartsWith(text, "tcp://")) {
    address.kind = LineAddress::Kind::kTcp;
    ParseHostAndPort(text, text.substr(6), &address);
    return address;
  }
  if (StartsWith(text, "rfc2217://")) {
    address.kind = LineAddress::Kind::kRfc2217;
    ParseHostAndPort(text, text.substr(10), &address);
    return address;
  }
  if (IsDevicePath(text)) {
    address.device = text;
    return address;
  }
  if (ComNumber(text) != 0) {
    address.device = DefaultDevicePath(text);
    if (address.device.empty()) {
      throw BadLineAddress(text + ": no such port here (" + kComNamesHere + ")");
    }
    return address;
  }
  throw BadLineAddress((text.empty() ? std::string("empty port name") : text + ": not a port") +
                       " (" + kForms + ")");
}

std::string PortIdentity(const LineAddress& address) {
  if (address.kind == LineAddress::Kind::kSerial) {
    return DeviceKey(address.device);
  }
  std::string host = address.host;
  std::transform(host.begin(), host.end(), host.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return "[" + host + "]:" + std::to_string(address.port);
}

}  // namespace varnel
