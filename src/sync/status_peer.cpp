#include <string>

#include "sync/status_channel.h"

namespace varnel::sync {

std::string StatusPeer::Text() const {
  std::string text = "pid " + std::to_string(pid);
  if (uid >= 0) {
    text += ", uid " + std::to_string(uid);
  }
  return text;
}

}  // namespace varnel::sync
