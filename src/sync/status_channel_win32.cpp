// The status channel is not served on Windows yet: a sync there runs without one, and the
// commands that ask a sync find none and open the port themselves.
#include "sync/status_channel.h"

namespace varnel::sync {

std::string DefaultStatusChannel() { return R"(\\.\pipe\varnel-clock-sync)"; }

struct StatusServer::State {};

StatusServer::StatusServer(const std::string& path, Handler /*handler*/) {
  throw std::runtime_error(path + ": not served on Windows by this build");
}

StatusServer::~StatusServer() = default;

std::string AskSync(const std::string& path, const std::string& /*request*/,
                    std::chrono::milliseconds /*time_out*/) {
  throw NoSyncRunning("no sync is running (" + path + ")");
}

}  // namespace varnel::sync
