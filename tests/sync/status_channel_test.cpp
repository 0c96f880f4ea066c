// The status channel of this system (a UNIX socket, a named pipe under Wine) between a server
// and its clients in one process: replies, bad requests, a handler that throws, a second
// server, no server; who is let in when many are connected.
#include "sync/faces/status_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>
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

// Nothing a request makes the handler do ends the channel: the client is told, the next served.
TEST(StatusChannelTest, AHandlerThatThrowsIsAnsweredAndTheChannelServesOn) {
  const std::string path = TestChannel();
  const StatusServer server(path, [](const std::string& request, const StatusPeer&) {
    if (request == "status \xff") {
      throw std::runtime_error("invalid UTF-8 byte at index 7: 0xFF");
    }
    if (request == "status huge") {
      throw std::bad_alloc();
    }
    return std::string(R"({"ok":true})");
  });
  for (const char* request : {"status \xff", "status huge"}) {
    const std::string reply = AskSync(path, request);
    EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << request << ": " << reply;
    EXPECT_NE(reply.find("could not be answered"), std::string::npos) << request << ": " << reply;
  }
  EXPECT_EQ(AskSync(path, "status"), R"({"ok":true})");
}

TEST(StatusChannelTest, OnlyWritersGetInOnceOtherUsersHoldTheirShare) {
  StatusPeer reader;
  reader.uid = 1000;
  StatusPeer writer;
  writer.uid = 0;
  writer.may_write = true;
  const std::size_t readers_most = kMostStatusClients - kStatusClientsKeptForWriters;
  struct Case {
    const StatusPeer* peer;
    StatusCrowd crowd;
    bool let_in;
  };
  for (const Case& c : {
           Case{&reader, {0, 0, 0}, true},
           Case{&reader, {100, 100, kMostStatusClientsPerUser}, false},  // its user's share
           Case{&reader, {readers_most, readers_most, 0}, false},        // the writers' room
           Case{&writer, {readers_most, readers_most, readers_most}, true},
           Case{&writer, {kMostStatusClients, 0, 0}, false},
       }) {
    EXPECT_EQ(TurnedAway(*c.peer, c.crowd).empty(), c.let_in)
        << "uid " << c.peer->uid << " among " << c.crowd.all << " (" << c.crowd.readers
        << " readers, " << c.crowd.same_user << " of its user)";
  }
}

}  // namespace
}  // namespace varnel::sync
