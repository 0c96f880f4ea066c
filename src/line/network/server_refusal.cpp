#include "line/network/server_refusal.h"

namespace varnel {

namespace {

// ser2net's texts, each sent on a line of its own before it closes the connection.
constexpr const char* kRefusals[] = {
    "Port already in use",
    "Port's device already in use",
    "Port's device failed open",
    "Port disabled",
    "Port closing",
    "Port was deleted",
    "port is shutting down",
    "Accessed denied due to your net address",
    "kicked off, new user is coming",
    "No free port found",
};

constexpr std::size_t kTailSize = 96;  // longer than any of them with its line end

}  // namespace

void ClosingWords::Saw(const char* bytes, std::size_t count) {
  if (count >= kTailSize) {
    tail_.assign(bytes + count - kTailSize, kTailSize);
    return;
  }
  tail_.append(bytes, count);
  if (tail_.size() > kTailSize) {
    tail_.erase(0, tail_.size() - kTailSize);
  }
}

std::optional<std::string> ClosingWords::Refusal() const {
  for (const char* refusal : kRefusals) {
    if (tail_.find(refusal) != std::string::npos) {
      std::string text =
          std::string("the server said \"") + refusal + "\" and closed the connection";
      if (std::string(refusal) == "Port already in use") {
        text += " (another client holds the port)";
      }
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace varnel
