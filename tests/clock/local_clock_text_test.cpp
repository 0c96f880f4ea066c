#include "clock/local_clock_text.h"

#include <gtest/gtest.h>

#include <chrono>

#include "clock/clock_source.h"
#include "clock/separator_parsing.h"
#include "fake_clock_source.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using testing::At;
using testing::FakeClockSource;

class LocalClockTextTest : public ::testing::Test {
 protected:
  FakeClockSource fake;
};

TEST_F(LocalClockTextTest, FormsTheNineteenCharacterText) {
  struct Case {
    LocalDateTime at;
    ClockSeparators separators;
    const char* expected;
  };
  const Case cases[] = {
      {At(2024, 3, 5, 14, 7, 9, 800'000'000),
       {'/', ':'},
       "05/03/2024,14:07:09"},  // fraction dropped
      {At(2024, 12, 31, 23, 59, 59, 999'999'999), {'/', ':'}, "31/12/2024,23:59:59"},
      {At(2025, 1, 1, 0, 0, 0), {'/', ':'}, "01/01/2025,00:00:00"},
      {At(2024, 3, 5, 14, 7, 9), {'.', '-'}, "05.03.2024,14-07-09"},
      {At(1999, 7, 9, 1, 2, 3), {'-', '.'}, "09-07-1999,01.02.03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    fake.now = c.at;
    fake.separators = c.separators;
    ScopedClockSource use(fake);
    EXPECT_EQ(LocalClockText(), c.expected);
  }
}

TEST_F(LocalClockTextTest, UsesNewSeparatorsOnlyAfterTheAnnouncedChange) {
  fake.now = At(2024, 3, 5, 14, 7, 9);
  ScopedClockSource use(fake);
  EXPECT_EQ(LocalClockText(), "05/03/2024,14:07:09");
  fake.separators = {'.', '.'};
  EXPECT_EQ(LocalClockText(), "05/03/2024,14:07:09");
  ReloadClockSeparators();
  EXPECT_EQ(LocalClockText(), "05.03.2024,14.07.09");
}

TEST(SeparatorFromFormat, TakesSingleCharactersAndFallsBackOtherwise) {
  struct Case {
    const char* format;
    char expected;
  };
  const Case cases[] = {
      {"%m/%d/%Y", '/'},
      {"%d.%m.%Y", '.'},
      {"%Y-%m-%d", '-'},
      {"%D", '/'},
      {"%F", '-'},
      {"%H:%M:%S", ':'},
      {"%T", ':'},
      {"%r", ':'},
      {"%I:%M:%S %p", ':'},  // 12-hour locales
      {"%H.%M.%S", '.'},
      {"%Od/%Om/%EY", '/'},
      {"%Y년 %m월 %d일", '#'},  // longer than one character
      {"%d. %m. %Y", '#'},
      {"%d%m%Y", '#'},
      {"", '#'},
      {"%d", '#'},
      {"%d\t%m", '#'},
      {"%d0%m", '#'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(SeparatorFromFormat(c.format, '#'), c.expected);
  }
}

class WaitForNextSecondTest : public ::testing::TestWithParam<WaitStrategy> {
 protected:
  FakeClockSource fake;
};

TEST_P(WaitForNextSecondTest, EndsOnTheFirstChangedTextIncludingMidnight) {
  fake.now = At(2024, 12, 31, 23, 59, 59, 300'000'000);
  // Each reading moves the clock on by 1 ms; the 700th crosses into the new year.
  fake.on_read = [&](LocalDateTime& now) {
    fake.Advance(milliseconds(1));
    if (now.second == 0 && now.minute == 0 && now.hour == 0) {
      now = At(2025, 1, 1, 0, 0, 0, now.nanosecond);
    }
  };
  ScopedClockSource use(fake);
  WaitForNextSecond(GetParam());
  EXPECT_EQ(fake.now.second, 0);
  EXPECT_LT(fake.now.nanosecond, 2'000'000);
  EXPECT_EQ(LocalClockText(), "01/01/2025,00:00:00");
}

TEST_P(WaitForNextSecondTest, AJumpOfTheClockEndsTheWait) {
  fake.now = At(2024, 3, 5, 14, 7, 9, 100'000'000);
  int reads = 0;
  fake.on_read = [&](LocalDateTime& now) {
    if (++reads == 3) {
      now = At(2024, 3, 5, 9, 0, 0, 100'000'000);  // clock set back by hours
    }
  };
  ScopedClockSource use(fake);
  WaitForNextSecond(GetParam());
  EXPECT_EQ(reads, 3);
}

INSTANTIATE_TEST_SUITE_P(Strategies, WaitForNextSecondTest,
                         ::testing::Values(WaitStrategy::kSleepThenSpin, WaitStrategy::kPureSpin));

TEST(WaitForNextSecond, SleepsOnlyInShortSlicesAndNeverIntoTheLastMilliseconds) {
  FakeClockSource fake;
  fake.now = At(2024, 3, 5, 14, 7, 9, 1'000'000);  // just after a boundary: almost a full second
  fake.on_read = [&](LocalDateTime&) { fake.Advance(std::chrono::microseconds(10)); };
  ScopedClockSource use(fake);
  WaitForNextSecond(WaitStrategy::kSleepThenSpin);
  ASSERT_FALSE(fake.sleeps.empty());
  for (auto slept : fake.sleeps) {
    EXPECT_LE(slept, milliseconds(10));
  }
  EXPECT_EQ(fake.now.second, 10);
}

TEST(WaitForNextSecond, PureSpinNeverSleeps) {
  FakeClockSource fake;
  fake.now = At(2024, 3, 5, 14, 7, 9, 990'000'000);
  fake.on_read = [&](LocalDateTime&) { fake.Advance(std::chrono::microseconds(10)); };
  ScopedClockSource use(fake);
  WaitForNextSecond(WaitStrategy::kPureSpin);
  EXPECT_TRUE(fake.sleeps.empty());
}

TEST(SystemClock, TextHasTheFixedLayoutAndTheWaitEndsOnANewSecond) {
  const std::string before = LocalClockText();
  ASSERT_EQ(before.size(), 19u);
  EXPECT_EQ(before[10], ',');
  WaitForNextSecond();
  EXPECT_NE(LocalClockText(), before);
}

}  // namespace
}  // namespace varnel
