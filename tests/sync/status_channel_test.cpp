// The status channel of this system (a UNIX socket, a named pipe under Wine) between a server
// and its clients in one process: replies, bad requests, a second server, no server.
#include "sync/faces/status_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace varnel::sync {
namespace {

std::string TestChannel() {
  const std::string unique =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string system = DefaultStatusChannel();
  if (system.rfind(R"(\\.\pipe\)", 0) == 0) {
    return system + "-test-" + unique;
  }
  return "/tmp/varnel-status-test-" + unique + ".sock";
}

TEST(StatusChannelTest, AnswersEachRequestAndRefusesWhatItCannotServe) {
  const std::string path = TestChannel();
  EXPECT_THROW(AskSync(path, "status"), NoSyncRunning);
  {
    StatusServer server(path, [](const std::string& request, const StatusPeer& peer) {
      return "{\"echo\":\"" + request + "\",\"writer\":" + (peer.may_write ? "true" : "false") +
             ",\"pid\":" + std::to_string(peer.pid) + "}";
    });
    // This process is its own user (and on Windows an administrator under Wine): a writer.
    const std::string reply = AskSync(path, "status hall");
    EXPECT_NE(reply.find("\"echo\":\"status hall\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"writer\":true"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("\"pid\":-1"), std::string::npos) << reply;

    const std::string long_request(kLongestStatusRequest + 100, 'x');
    EXPECT_NE(AskSync(path, long_request).find("request too long"), std::string::npos);

    EXPECT_THROW(StatusServer(path, [](const std::string&, const StatusPeer&) { return ""; }),
                 StatusChannelBusy);
    // The one that refused left the first serving.
    EXPECT_NE(AskSync(path, "again").find("again"), std::string::npos);
  }
  EXPECT_THROW(AskSync(path, "status"), NoSyncRunning);
}

}  // namespace
}  // namespace varnel::sync
