// The status socket's claim: a sync holds its channel for as long as it runs, whatever becomes of
// the socket's name meanwhile.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "sync/faces/status_channel.h"

namespace varnel::sync {
namespace {

std::string TestSocket() {
  return "/tmp/varnel-status-claim-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".sock";
}

std::string Echo(const std::string& request, const StatusPeer&) { return request; }

// A second sync that finds no socket (removed by hand, by a cleaner of /tmp, or by a third sync
// that judged it stale a moment before) must still see that one runs.
TEST(StatusChannelClaimTest, ASecondServerRefusesWhileTheFirstRunsEvenWithItsSocketGone) {
  const std::string path = TestSocket();
  {
    const StatusServer first(path, Echo);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_THROW(StatusServer(path, Echo), StatusChannelBusy);
  }
  // Once the first has gone, a socket it left is no claim: the next takes the channel.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  (void)close(stale);
  {
    const StatusServer next(path, Echo);
    EXPECT_EQ(AskSync(path, "status"), "status");
  }
  EXPECT_NE(access((path + ".lock").c_str(), F_OK), 0) << "the claim is left behind";
}

}  // namespace
}  // namespace varnel::sync
