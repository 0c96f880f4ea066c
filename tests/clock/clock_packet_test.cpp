#include "clock/clock_packet.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "clock/civil_time.h"
#include "clock/report_offset.h"

namespace varnel {
namespace {

TEST(BuildClockPacket, CutsTheFieldsWhateverTheSeparators) {
  const std::string expected = std::string("*1:00=050324,140709#") + "\r\n";
  for (const char* text : {"05/03/2024,14:07:09", "05.03.2024,14-07-09", "05x03x2024,14y07y09"}) {
    SCOPED_TRACE(text);
    const std::string packet = BuildClockPacket(text);
    EXPECT_EQ(packet, expected);
    EXPECT_EQ(packet.size(), kSetClockPacketBytes);
  }
}

TEST(BuildClockPacket, CopiesCharactersUnchecked) {
  EXPECT_EQ(BuildClockPacket("AB/CD/2099,zz:yy:xx"), "*1:00=ABCD99,zzyyxx#\r\n");
}

TEST(BuildClockPacket, RefusesATextTooShortToCut) {
  EXPECT_THROW(BuildClockPacket("05/03/2024,14:07"), std::invalid_argument);
}

struct DecodeCase {
  const char* packet;
  const char* expected;  // nullptr: refused
};

class DecodeClockPacketTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeClockPacketTest, AcceptsOnlyWellFormedPackets) {
  const DecodeCase& c = GetParam();
  const std::optional<std::string> decoded = DecodeClockPacket(c.packet);
  if (c.expected == nullptr) {
    EXPECT_FALSE(decoded.has_value()) << *decoded;
  } else {
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, DecodeClockPacketTest,
    ::testing::Values(DecodeCase{"*2:00=311299,235959#", "31/12/2099,23:59:59"},
                      DecodeCase{"*1:00=050324,140709#", "05/03/2024,14:07:09"},
                      DecodeCase{"*1:00=010100,000000#", "01/01/2000,00:00:00"},
                      DecodeCase{"*1:00=AB0324,1407xy#", "AB/03/2024,14:07:xy"},
                      DecodeCase{"*1:00=05032,140709#", nullptr},    // 19 characters
                      DecodeCase{"*1:00=0503244,140709#", nullptr},  // 21 characters
                      DecodeCase{"*3:00=050324,140709#", nullptr},   // unknown code
                      DecodeCase{"*1:00=050324;140709#", nullptr},   // not "," at 13
                      DecodeCase{"*1:00=050324,140709!", nullptr},   // not "#" at 20
                      DecodeCase{"#1:00=050324,140709#", nullptr},   // not "*" at 1
                      DecodeCase{"*1:00-050324,140709#", nullptr},   // not "=" at 6
                      DecodeCase{"", nullptr}));

TEST(DecodeClockPacket, KeepsEightBitAndNulCharactersOfTheDigitFields) {
  const std::string packet = std::string("*1:00=\xff\x80") + std::string(1, '\0') + "324,140709#";
  ASSERT_EQ(packet.size(), 20u);
  const auto decoded = DecodeClockPacket(packet);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, std::string("\xff\x80/") + std::string(1, '\0') + "3/2024,14:07:09");
}

// A display sends two digits of the year: its report is read in the century nearest the PC's
// clock, so the turn of a century is a second like any other.
TEST(ReportCentury, AReportIsReadInTheCenturyNearestThePcClock) {
  struct Case {
    const char* packet;
    const char* pc;  // the PC's clock at the report's "*", a quarter second past
    const char* display;
    std::int64_t offset_ms;
  };
  for (const Case& c : {
           Case{"*2:00=050324,140709#", "05/03/2024,14:07:09", "05/03/2024,14:07:09", -250},
           Case{"*2:00=010100,000000#", "31/12/2099,23:59:59", "01/01/2100,00:00:00", 750},
           Case{"*2:00=311299,235959#", "01/01/2100,00:00:00", "31/12/2099,23:59:59", -1250},
           Case{"*2:00=010100,000000#", "01/01/2100,00:00:00", "01/01/2100,00:00:00", -250},
           Case{"*2:00=150649,120000#", "15/06/2100,12:00:00", "15/06/2149,12:00:00",
                (CivilSeconds({2149, 6, 15, 12, 0, 0}) - CivilSeconds({2100, 6, 15, 12, 0, 0})) *
                        1000 -
                    250},
           Case{"*2:00=311299,235959#", "01/01/2000,00:00:00", "31/12/1999,23:59:59", -1250},
       }) {
    SCOPED_TRACE(std::string(c.packet) + " at " + c.pc);
    const std::optional<std::string> decoded = DecodeClockPacket(c.packet);
    ASSERT_TRUE(decoded.has_value());
    const CivilNanos pc = ParseTargetClockText(c.pc).value() + 250'000'000;
    const std::optional<ReportOffset> offset = OffsetOfReport(*decoded, pc);
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(offset->display, ParseTargetClockText(c.display).value()) << c.display;
    EXPECT_EQ(offset->offset_ns, c.offset_ms * 1'000'000);
  }
}

}  // namespace
}  // namespace varnel
