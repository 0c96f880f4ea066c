// What a device server says as it closes a connection it will not serve. ser2net writes one
// line and hangs up: "Port already in use" while another client holds the port, "Port disabled",
// "kicked off, new user is coming" to the client it drops for a new one (kickolduser), and a few
// more. The last bytes a connection carried are kept so the reason can be told instead of a
// bare "gone".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace varnel {

class ClosingWords {
 public:
  void Saw(const char* bytes, std::size_t count);
  // The server's refusal among the last bytes seen, as a NetworkLineError text; nothing when
  // they hold none.
  std::optional<std::string> Refusal() const;

 private:
  std::string tail_;
};

}  // namespace varnel
