#include "clock/report_gatherer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

PcInstant At(int ms) { return PcInstant(std::chrono::milliseconds(ms)); }

struct Fed {
  std::vector<GatheredReport> reports;
  ReportGatherer gatherer;
  void Feed(const std::string& bytes, int at_ms) {
    gatherer.Feed(bytes.data(), static_cast<int>(bytes.size()), At(at_ms), reports);
  }
};

TEST(ReportGatherer, TimesEachReportByThePieceHoldingItsStar) {
  Fed fed;
  fed.Feed("*2:00=0503", 100);  // split anywhere
  fed.Feed("24,140709#", 101);
  fed.Feed(std::string("\r\n*1:00=050324,140710#\r", 23), 1100);
  ASSERT_EQ(fed.reports.size(), 2U);
  EXPECT_EQ(fed.reports[0].target_clock_text, "05/03/2024,14:07:09");
  EXPECT_EQ(fed.reports[0].star_at, At(100));
  EXPECT_EQ(fed.reports[1].target_clock_text, "05/03/2024,14:07:10");
  EXPECT_EQ(fed.reports[1].star_at, At(1100));
  EXPECT_EQ(fed.gatherer.Refused(), 0);
}

TEST(ReportGatherer, CountsRefusedPacketsAndNoise) {
  Fed fed;
  fed.Feed("noise\r", 0);                 // no "*": noise, not a packet
  fed.Feed("*3:00=050324,140709#\r", 1);  // wrong code
  fed.Feed("*1:00=050324,14*2:00=", 2);   // cut short by a new "*"
  fed.Feed(std::string("050324,\0"
                       "140711#\n\r",
                       17),
           3);                             // NUL and LF ignored
  fed.Feed("\r\r", 4);                     // a repeated CR reports nothing again
  fed.Feed("*2:00=050324,1407123#\r", 5);  // 21 characters
  ASSERT_EQ(fed.reports.size(), 1U);
  EXPECT_EQ(fed.reports[0].target_clock_text, "05/03/2024,14:07:11");
  EXPECT_EQ(fed.reports[0].star_at, At(2));
  EXPECT_EQ(fed.gatherer.Refused(), 3);
  EXPECT_EQ(fed.gatherer.NoiseBytes(), 5);
}

TEST(ReportGatherer, BoundsAPacketThatNeverEnds) {
  Fed fed;
  fed.Feed("*" + std::string(100'000, 'x'), 0);
  fed.Feed("\r*2:00=050324,140709#\r", 1);
  ASSERT_EQ(fed.reports.size(), 1U);
  EXPECT_EQ(fed.gatherer.Refused(), 1);
}

}  // namespace
}  // namespace varnel
