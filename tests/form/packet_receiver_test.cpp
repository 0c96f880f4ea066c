// Gathering the device's packets from the received bytes and showing the accepted ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clock/clock_packet.h"
#include "fake_form_fixture.h"
#include "serial/serial_error.h"

namespace varnel::testing {
namespace {

const std::string kFirst = "*1:00=050324,140709#";
const std::string kSecond = "*2:00=311299,235959#";
const std::string kFirstShown = "05/03/2024,14:07:09";
const std::string kSecondShown = "31/12/2099,23:59:59";

class PacketReceiver : public FakeFormTest {
 protected:
  PacketReceiver() {
    OpenCom3();
    ui.journal.clear();
  }
  std::vector<std::string> Shown() const { return ui.TargetClockTexts(); }
};

// Two packets, each with CR LF, cut into three pieces at every pair of points: the pieces are
// gathered as if they had come in one, and both packets are shown in order.
TEST_F(PacketReceiver, AssemblesPacketsSplitAnywhere) {
  const std::string stream = kFirst + "\r\n" + kSecond + "\r\n";
  for (std::size_t a = 0; a <= stream.size(); ++a) {
    for (std::size_t b = a; b <= stream.size(); ++b) {
      SCOPED_TRACE("split at " + std::to_string(a) + " and " + std::to_string(b));
      ui.journal.clear();
      port.DeviceSends(stream.substr(0, a));
      port.DeviceSends(stream.substr(a, b - a));
      port.DeviceSends(stream.substr(b));
      ASSERT_EQ(Shown(), (std::vector<std::string>{kFirstShown, kSecondShown}));
    }
  }
}

TEST_F(PacketReceiver, AssemblesAPacketArrivingByteByByte) {
  for (const char byte : kFirst + "\r") {
    port.DeviceSends(std::string(1, byte));
  }
  EXPECT_EQ(Shown(), std::vector<std::string>{kFirstShown});
}

TEST_F(PacketReceiver, GathersTheStreamByTheRulesOfEachByte) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> shown;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"a repeated CR analyses the same text again",
       kFirst + "\r\r\n\r",
       {kFirstShown, kFirstShown, kFirstShown}},
      {"bytes after a CR are appended to the old text, which is then too long",
       kFirst + "\r" + "xy\r",
       {kFirstShown}},
      {"noise before the first star is refused, then thrown away by the star",
       "garbage 123\r" + kFirst + "\r",
       {kFirstShown}},
      {"a star in the middle restarts the packet", "*1:00=0503" + kSecond + "\r", {kSecondShown}},
      {"LF and NUL anywhere are ignored",
       nul + "*1:00=05" + nul + "0324,\n140709#" + nul + "\n\r",
       {kFirstShown}},
      {"other bytes below 32 are ignored too",
       "*1:00=\x01"
       "050324,\t140709#\x1f\x7\r",
       {kFirstShown}},
      {"a packet with a wrong code is refused", "*3:00=050324,140709#\r", {}},
      {"a packet without its CR is not analysed", kFirst + "\n", {}},
      {"a short packet is refused", "*1:00=05032,140709#\r", {}},
      {"bytes 127 to 255 are appended like the others",
       "*1:00=\x7f\x80\xff"
       "324,140709#\r",
       {"\x7f\x80/\xff"
        "3/2024,14:07:09"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacketBuffer.clear();
    ui.journal.clear();
    port.DeviceSends(c.stream);
    EXPECT_EQ(Shown(), c.shown);
  }
}

TEST_F(PacketReceiver, ARefusedPacketLeavesTheFieldAsItWas) {
  port.DeviceSends(kFirst + "\r\n");
  port.DeviceSends("*1:00=050324,140709!\r\n");
  port.DeviceSends("*1:00=050324,14070\r\n");
  EXPECT_EQ(ui.TargetClock.Text(), kFirstShown);
  EXPECT_EQ(Shown(), std::vector<std::string>{kFirstShown});
}

TEST_F(PacketReceiver, TheGatheredTextOutlivesClosingAndReopeningThePort) {
  port.DeviceSends("*1:00=0503");
  form.ClosePortClick();
  form.OpenPortClick();
  ASSERT_TRUE(port.Connected());
  port.DeviceSends("24,140709#\r");
  EXPECT_EQ(ui.TargetClock.Text(), kFirstShown);
  EXPECT_EQ(PacketBuffer, kFirst);  // kept after the analysis too
}

// A last event served inside Close shows its packet for a moment only: the field is cleared
// after the close.
TEST_F(PacketReceiver, APacketAcceptedDuringCloseIsNotLeftOnShow) {
  port.during_close = [this] { port.DeviceSends(kSecond + "\r"); };
  form.ClosePortClick();
  EXPECT_EQ(Shown(), (std::vector<std::string>{kSecondShown, ""}));
  EXPECT_EQ(ui.TargetClock.Text(), "");
  EXPECT_EQ(PacketBuffer, kSecond);
}

TEST_F(PacketReceiver, AFailedReadLeavesTheGatheredTextAsItWasAndReachesNoErrorBox) {
  port.DeviceSends("*1:00=05");
  port.read_error = SerialError(kReadFailed, 995);
  // The error leaves the handler for the port layer, which does not hand it to the error box.
  EXPECT_THROW(port.DeviceSends("0324,140709#\r"), SerialError);
  EXPECT_EQ(PacketBuffer, "*1:00=05");
  EXPECT_TRUE(ui.errors.empty());
}

// The unbounded gathering, as a device would be judged without any limit on the text.
std::vector<std::string> AcceptedWithoutBound(const std::string& stream) {
  std::vector<std::string> shown;
  std::string text;
  for (const char c : stream) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '*') {
      text = "*";
    } else if (b >= 32) {
      text.push_back(c);
    } else if (b == 13) {
      if (const std::optional<std::string> decoded = DecodeClockPacket(text)) {
        shown.push_back(*decoded);
      }
    }
  }
  return shown;
}

TEST_F(PacketReceiver, ALongStreamWithoutAStarCannotGrowTheTextWithoutEnd) {
  const std::string noise(4096, 'x');
  std::size_t longest = 0;
  for (int i = 0; i < 256; ++i) {  // a megabyte of noise
    port.DeviceSends(noise);
    longest = std::max(longest, PacketBuffer.size());
  }
  EXPECT_LE(longest, 256u);
  port.DeviceSends("\r" + kFirst + "\r");
  EXPECT_EQ(Shown(), std::vector<std::string>{kFirstShown});
}

// Bounding the text must not change which packets are accepted: streams built around the bound
// (runs of every length near it, with and without stars and CRs) and random ones are judged
// alike with and without it.
TEST_F(PacketReceiver, TheBoundAcceptsExactlyThePacketsAnUnboundedTextWould) {
  std::vector<std::string> streams;
  for (std::size_t run :
       {19u, 20u, 21u, 235u, 236u, 237u, 254u, 255u, 256u, 257u, 258u, 511u, 512u, 513u}) {
    const std::string filler(run, '0');
    const std::string newlines(run, '\n');
    for (const std::vector<std::string>& parts : std::vector<std::vector<std::string>>{
             {filler, "\r", kFirst, "\r"},
             {"*", filler, "\r", kFirst, "\r"},
             {kFirst, "\r", filler, "\r", kSecond, "\r"},
             {filler, kFirst.substr(1), "\r"},  // a packet without its star
             {"*", filler, kFirst, "\r"},
             {newlines, kFirst, "\r"},  // ignored bytes do not count
         }) {
      std::string stream;
      for (const std::string& part : parts) {
        stream += part;
      }
      streams.push_back(stream);
    }
  }
  std::mt19937 random(20240305);
  const std::string alphabet = "*\r\n0123456789:=,#12";
  for (int n = 0; n < 200; ++n) {
    std::string stream;
    const std::size_t length = 1 + random() % 2000;
    while (stream.size() < length) {
      const auto pick = random() % 10;
      if (pick == 0) {
        stream += kFirst + "\r";
      } else if (pick == 1) {
        stream += std::string(random() % 400, static_cast<char>('A' + random() % 26));
      } else {
        stream.push_back(alphabet[random() % alphabet.size()]);
      }
    }
    streams.push_back(stream);
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    PacketBuffer.clear();
    ui.journal.clear();
    port.DeviceSends(streams[i]);
    ASSERT_EQ(Shown(), AcceptedWithoutBound(streams[i]));
    ASSERT_LE(PacketBuffer.size(), 256u);
  }
}

}  // namespace
}  // namespace varnel::testing
