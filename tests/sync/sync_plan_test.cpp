#include "sync/engine/sync_plan.h"

#include <gtest/gtest.h>

namespace varnel::sync {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const SteadyTime kT0{seconds(1000)};

SyncPlan TwoDisplays() {
  DisplayTiming hourly;
  DisplayTiming short_interval;
  short_interval.interval = seconds(60);
  short_interval.max_offset = milliseconds(100);
  return SyncPlan({hourly, short_interval});
}

TEST(SyncPlan, NothingIsDueBeforeADisplayAppears) {
  SyncPlan plan = TwoDisplays();
  EXPECT_TRUE(plan.DueDisplays(kT0).empty());
  EXPECT_FALSE(plan.NextIntervalDue());
}

TEST(SyncPlan, StartThenIntervalThenBack) {
  SyncPlan plan = TwoDisplays();
  plan.Appeared(1);
  EXPECT_EQ(plan.DueAt(1, kT0), DueReason::kStart);
  EXPECT_EQ(plan.DueDisplays(kT0), std::vector<std::size_t>{1});
  plan.Sent(1, kT0);

  struct Case {
    SteadyTime now;
    DueReason expected;
  };
  // Due from half a second before the interval ends: the wait for the change of second that
  // follows lands on the interval's own second.
  const Case cases[] = {
      {kT0 + seconds(1), DueReason::kNone},
      {kT0 + milliseconds(59'400), DueReason::kNone},
      {kT0 + milliseconds(59'500), DueReason::kInterval},
      {kT0 + seconds(3600), DueReason::kInterval},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan.DueAt(1, c.now), c.expected) << (c.now - kT0).count();
  }
  EXPECT_EQ(plan.NextIntervalDue(), kT0 + milliseconds(59'500));

  plan.Gone(1);
  EXPECT_EQ(plan.DueAt(1, kT0 + seconds(3600)), DueReason::kNone);
  EXPECT_FALSE(plan.NextIntervalDue());
  plan.Appeared(1);
  EXPECT_EQ(plan.DueAt(1, kT0 + seconds(3600)), DueReason::kBack);
}

// What a reload does to the plan: an added display starts as at the start, a removed one is
// never due again whatever its line told before the removal, a retimed one counts its new
// interval from its last set.
TEST(SyncPlan, AddedRemovedAndRetimedDisplays) {
  SyncPlan plan = TwoDisplays();
  plan.Appeared(0);
  plan.Appeared(1);
  plan.Sent(0, kT0);
  plan.Sent(1, kT0);

  DisplayTiming ten_minutes;
  ten_minutes.interval = seconds(600);
  plan.Retime(0, ten_minutes);
  EXPECT_EQ(plan.DueAt(0, kT0 + milliseconds(599'500)), DueReason::kInterval);
  EXPECT_EQ(plan.DueAt(0, kT0 + seconds(10)), DueReason::kNone);

  plan.Remove(1);
  plan.Appeared(1);
  plan.Asked(std::nullopt);
  EXPECT_EQ(plan.DueAt(1, kT0 + seconds(3600)), DueReason::kNone);

  const std::size_t added = plan.Add(DisplayTiming{});
  EXPECT_EQ(added, 2U);
  EXPECT_EQ(plan.DueAt(added, kT0), DueReason::kNone);
  plan.Appeared(added);
  EXPECT_EQ(plan.DueAt(added, kT0), DueReason::kStart);
  EXPECT_EQ(plan.DueDisplays(kT0), (std::vector<std::size_t>{0, 2}));  // 0: asked
}

TEST(SyncPlan, AnOffsetBeyondTheAllowedOneMakesDueAtMostOncePerPause) {
  SyncPlan plan = TwoDisplays();
  plan.Appeared(1);
  plan.Sent(1, kT0);
  struct Case {
    milliseconds offset;
    seconds after;
    bool due;
  };
  const Case cases[] = {
      {milliseconds(100), seconds(2), false},   // at the limit: right
      {milliseconds(-100), seconds(3), false},  // either way
      {milliseconds(-101), seconds(4), true},   // beyond
      {milliseconds(500), seconds(10), false},  // set again only after the pause
      {milliseconds(500), seconds(4) + kOffsetRetryPause, true},
  };
  for (const Case& c : cases) {
    const SteadyTime now = kT0 + c.after;
    EXPECT_EQ(plan.Reported(1, c.offset, now), c.due) << c.offset.count();
    EXPECT_EQ(plan.DueAt(1, now), c.due ? DueReason::kOffset : DueReason::kNone);
    if (c.due) {
      plan.Sent(1, now);
    }
  }
}

TEST(SyncPlan, AReportOfADisplayThatIsGoneMakesNothingDue) {
  SyncPlan plan = TwoDisplays();
  plan.Appeared(0);
  plan.Sent(0, kT0);
  plan.Gone(0);
  EXPECT_FALSE(plan.Reported(0, seconds(30), kT0 + seconds(1)));
  EXPECT_EQ(plan.DueAt(0, kT0 + seconds(1)), DueReason::kNone);
}

TEST(SyncPlan, AClockJumpMakesEveryPresentDisplayDue) {
  for (const DueReason jump : {DueReason::kClockStep, DueReason::kUtcOffset}) {
    SyncPlan plan = TwoDisplays();
    plan.Appeared(0);
    plan.Sent(0, kT0);
    plan.ClockJumped(jump);
    EXPECT_EQ(plan.DueAt(0, kT0 + seconds(1)), jump);
    EXPECT_EQ(plan.DueAt(1, kT0 + seconds(1)), DueReason::kNone);  // not there: nothing to set
    plan.Sent(0, kT0 + seconds(1));
    EXPECT_EQ(plan.DueAt(0, kT0 + seconds(2)), DueReason::kNone);
  }
}

}  // namespace
}  // namespace varnel::sync
