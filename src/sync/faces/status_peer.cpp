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

std::string TurnedAway(const StatusPeer& peer, const StatusCrowd& crowd) {
  if (crowd.all >= kMostStatusClients) {
    return "too many clients";
  }
  if (peer.may_write) {
    return {};
  }
  if (crowd.readers >= kMostStatusClients - kStatusClientsKeptForWriters) {
    return "too many clients";
  }
  if (peer.uid >= 0 && crowd.same_user >= kMostStatusClientsPerUser) {
    return "too many clients of uid " + std::to_string(peer.uid);
  }
  return {};
}

std::string StatusErrorReply(const std::string& why) {
  return R"({"version":1,"ok":false,"error":")" + why + "\"}";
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
