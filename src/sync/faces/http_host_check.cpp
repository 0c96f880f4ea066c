#include "sync/faces/http_host_check.h"

#include <algorithm>
#include <cctype>

namespace varnel::sync {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool HostAllowed(const std::string& host, const HttpListen& listen) {
  if (!listen.loopback) {
    return true;
  }
  const std::string port = ":" + std::to_string(listen.port);
  std::string name = Lower(host);
  if (name.size() > port.size() &&
      name.compare(name.size() - port.size(), port.size(), port) == 0) {
    name.resize(name.size() - port.size());
  } else if (listen.port != 80) {
    return false;  // a browser names the port whenever it is not the default one
  }
  const std::string bound =
      listen.host.find(':') == std::string::npos ? listen.host : "[" + listen.host + "]";
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]" || name == bound;
}

}  // namespace varnel::sync
