#include "clock/clock_packet.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

}  // namespace
}  // namespace varnel
