// tcp:// and rfc2217:// lines against a real ser2net whose serial line is a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "line/network_lines.h"
#include "line/open_cancel.h"
#include "ser2net_harness_client.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tests compare against the literal 22, which must stay equal to kPacket.size().
const std::string kPacket = "*1:00=050324,140710#\r\n";

LineAddress Address(const std::string& mode, const std::string& host, int port) {
  LineAddress address;
  address.kind = mode == "rfc2217" ? LineAddress::Kind::kRfc2217 : LineAddress::Kind::kTcp;
  address.host = host;
  address.port = port;
  address.text = mode + "://" + host + ":" + std::to_string(port);
  return address;
}

// Reads until `count` bytes have come (or the line says why not).
std::string ReadBytes(ClockLine& line, std::size_t count) {
  // Each read may wait up to 10 s. Any non-data status ends the loop early, so the caller sees a
  // short string.
  std::string got;
  while (got.size() < count) {
    char buffer[64];
    const ReadResult r = line.Read(buffer, sizeof buffer, seconds(10));
    if (r.status != ReadStatus::kData) {
      break;
    }
    got.append(buffer, static_cast<std::size_t>(r.bytes));
  }
  return got;
}

// Parameterised by mode, so every test below runs once for "tcp" and once for "rfc2217".
class NetworkLineTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Without --harness-port the suite is skipped rather than failed. Once a port is set, a
    // harness that cannot be reached throws from the constructor.
    if (testing::Ser2netHarness::ListenPort() == 0) {
      GTEST_SKIP() << "needs ser2net_harness.py";
    }
    harness_ = std::make_unique<testing::Ser2netHarness>();
    // Serve starts a fresh ser2net and returns its port. Open uses port_, so a test that serves
    // again must store the new port there.
    port_ = harness_->Serve(Mode());
  }
  std::string Mode() const { return GetParam(); }
  std::unique_ptr<ClockLine> Open(const std::string& host = "127.0.0.1") {
    return OpenNetworkLine(Address(Mode(), host, port_));
  }

  std::unique_ptr<testing::Ser2netHarness> harness_;
  int port_ = 0;
};

TEST_P(NetworkLineTest, BytesPassBothWaysUnchanged) {
  auto line = Open();
  ASSERT_EQ(line->Write(kPacket.data(), static_cast<int>(kPacket.size()), seconds(5)), 22);
  EXPECT_EQ(harness_->ReceiveOnLine(22), kPacket);

  // 0xFF is Telnet's escape: it must reach the line once, as itself.
  const std::string odd("\xff\x00\xff\xff\r", 5);
  // Even with a zero time-out, Write must report all 5 bytes it was given, whatever escaping the
  // mode adds on the wire.
  ASSERT_EQ(line->Write(odd.data(), static_cast<int>(odd.size()), milliseconds(0)), 5);
  EXPECT_EQ(harness_->ReceiveOnLine(odd.size()), odd);

  // The odd bytes go in the line-to-client direction as well, so reading must also pass 0xFF and
  // NUL unchanged.
  const std::string report = "*2:00=050324,140710#\r" + odd;
  harness_->SendFromLine(report);
  EXPECT_EQ(ReadBytes(*line, report.size()), report);
}

TEST_P(NetworkLineTest, ReadsTimeOutAndAreInterrupted) {
  auto line = Open();
  char buffer[8];
  // With no data pending, both a zero and a short time-out must come back as kTimedOut.
  EXPECT_EQ(line->Read(buffer, sizeof buffer, milliseconds(0)).status, ReadStatus::kTimedOut);
  EXPECT_EQ(line->Read(buffer, sizeof buffer, milliseconds(100)).status, ReadStatus::kTimedOut);

  line->Interrupt();  // before the read: the next read takes it, once
  EXPECT_EQ(line->Read(buffer, sizeof buffer, seconds(30)).status, ReadStatus::kInterrupted);
  EXPECT_EQ(line->Read(buffer, sizeof buffer, milliseconds(0)).status, ReadStatus::kTimedOut);

  // The 200 ms sleep lets the reader start waiting before the interrupt comes, so this checks an
  // interrupt during a read. The check before it covered an interrupt before the read.
  ReadResult waited;
  std::thread reader([&] { waited = line->Read(buffer, sizeof buffer, seconds(30)); });
  std::this_thread::sleep_for(milliseconds(200));
  line->Interrupt();
  reader.join();
  EXPECT_EQ(waited.status, ReadStatus::kInterrupted);
}

TEST_P(NetworkLineTest, ServerGoneIsReportedAndAFreshOpenWorksOnceItIsBack) {
  auto line = Open();
  // Once ser2net is killed, the open line must read kGone, and must keep reporting it on later
  // reads.
  harness_->Stop();
  char buffer[8];
  EXPECT_EQ(line->Read(buffer, sizeof buffer, seconds(30)).status, ReadStatus::kGone);
  EXPECT_EQ(line->Read(buffer, sizeof buffer, seconds(1)).status, ReadStatus::kGone);
  try {
    // With the server down, a new open must fail, with a message that starts "connection refused".
    Open();
    ADD_FAILURE() << "opened with no server";
  } catch (const NetworkLineError& error) {
    EXPECT_THAT(error.what(), StartsWith("connection refused"));
  }
  // The old line is dropped before the restart. The fresh line then opens against the same port,
  // which Start keeps.
  line.reset();

  harness_->Start();
  line = Open();
  ASSERT_EQ(line->Write(kPacket.data(), static_cast<int>(kPacket.size()), seconds(5)), 22);
  EXPECT_EQ(harness_->ReceiveOnLine(22), kPacket);
}

TEST_P(NetworkLineTest, ASecondClientIsToldWhatTheServerSaid) {
  auto line = Open();
  try {
    Open();
    ADD_FAILURE() << "a second client opened a port the server serves once";
  } catch (const NetworkLineError& error) {
    EXPECT_STREQ(error.what(),
                 "the server said \"Port already in use\" and closed the connection (another "
                 "client holds the port)");
  }
  // The refused second client must leave the first one's connection working.
  ASSERT_EQ(line->Write(kPacket.data(), static_cast<int>(kPacket.size()), seconds(5)), 22);
  EXPECT_EQ(harness_->ReceiveOnLine(22), kPacket);
}

TEST_P(NetworkLineTest, NotesTheNetworkRoundTrip) {
  auto line = Open();
  EXPECT_THAT(line->Notes(), Contains(StartsWith("network round trip ")));
}

TEST_P(NetworkLineTest, ReachesTheServerByNameAndOverIpv6) {
  // "localhost" may give ::1 first, where nobody listens: the next address must be tried.
  auto line = Open("localhost");
  ASSERT_EQ(line->Write(kPacket.data(), static_cast<int>(kPacket.size()), seconds(5)), 22);
  EXPECT_EQ(harness_->ReceiveOnLine(22), kPacket);
  line.reset();

  // Serving again with "ipv6" gives a new port, which Open picks up through port_.
  port_ = harness_->Serve(Mode(), "ipv6");
  line = Open("::1");
  ASSERT_EQ(line->Write(kPacket.data(), static_cast<int>(kPacket.size()), seconds(5)), 22);
  EXPECT_EQ(harness_->ReceiveOnLine(22), kPacket);
}

// A server whose connect never completes, or (RFC 2217) that takes the connection and never
// answers, holds an open for seconds; a program that stops gives the open up at once. Given up
// by its own time-out, the open would say so instead.
TEST_P(NetworkLineTest, AnOpenThatWaitsIsGivenUpByItsCancel) {
  // Each case has the port to open and whether Cancel comes before the open starts. ServeFull is
  // used twice, once for each order. Only rfc2217 adds the mute server, which takes the connection
  // but never answers.
  struct Case {
    int port;
    bool cancel_first;
  };
  std::vector<Case> cases = {{harness_->ServeFull(), false}, {harness_->ServeFull(), true}};
  if (Mode() == "rfc2217") {
    cases.push_back({harness_->ServeMute(), false});
  }
  for (const Case& c : cases) {
    OpenCancel cancel;
    if (c.cancel_first) {
      cancel.Cancel();
    }
    // "opened" stays only if the open returns without throwing, and then the expectation fails.
    std::string failure = "opened";
    std::thread opener([&] {
      try {
        OpenNetworkLine(Address(Mode(), "127.0.0.1", c.port), &cancel);
      } catch (const NetworkLineError& error) {
        failure = error.what();
      }
    });
    // 300 ms lets an uncancelled open get into its wait before Cancel is called.
    std::this_thread::sleep_for(milliseconds(300));
    cancel.Cancel();
    opener.join();
    // The failure must be the cancel text, not a time-out or connect error.
    EXPECT_EQ(failure, kOpenCancelledText)
        << "port " << c.port << (c.cancel_first ? ", cancelled first" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, NetworkLineTest, ::testing::Values("tcp", "rfc2217"));

// Reuses the fixture's SetUp and Open, but is instantiated only for "rfc2217".
class Rfc2217Test : public NetworkLineTest {};

TEST_P(Rfc2217Test, SetsTheLineAndNotesWhatTheServerCannotDo) {
  // ser2net starts with settings unlike the display's. After the open, the harness must report the
  // line at 9600, 8 bits, no parity, one stop bit, no RTS/CTS, showing that the open set them.
  port_ = harness_->Serve("rfc2217", "ipv4", "19200e71");
  auto line = Open();
  EXPECT_EQ(harness_->LineSettings(), "speed=9600 csize=8 parenb=0 cstopb=0 crtscts=0");
  // ser2net does not answer DTR and RTS on a pseudo-terminal, which has no modem lines.
  EXPECT_THAT(line->Notes(),
              Contains("the server did not confirm DTR off, RTS off (not supported on its line)"));
}

// A raw tcp port is served, but Open still uses rfc2217 mode from the parameter, so negotiation
// finds no answer.
TEST_P(Rfc2217Test, ARawPortIsNoRfc2217Server) {
  port_ = harness_->Serve("tcp");
  try {
    Open();
    ADD_FAILURE() << "negotiated with a raw port";
  } catch (const NetworkLineError& error) {
    EXPECT_THAT(error.what(), HasSubstr("no RFC 2217 answer from the server"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rfc2217, Rfc2217Test, ::testing::Values("rfc2217"));

}  // namespace
}  // namespace varnel
