#include <string>

#include "sync/faces/status_channel.h"

namespace varnel::sync {

std::string StatusPeer::Text() const {
  std::string text = "pid " + std::to_string(pid);
  if (uid >= 0) {
    text += ", uid " + std::to_string(uid);
  }
  return text;
}

bool TakeLine(std::string* text) {
  const std::size_t end = text->find('\n');
  if (end == std::string::npos) {
    return false;
  }
  text->resize(end);
  return true;
}

}  // namespace varnel::sync
