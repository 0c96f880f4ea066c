// A step of the PC clock that the system tells of (the Windows service manager's time change)
// and the one the watch sees for itself are the same step: every display is due once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/engine/clock_jump_detector.h"

namespace varnel::sync {
namespace {

TEST(ClockJumpTest, AStepTheSystemTellsOfCountsOnceWithTheWatchesOwn) {
  const ClockJump own_step{DueReason::kClockStep, "PC clock stepped"};
  const ClockJump zone{DueReason::kUtcOffset, "UTC offset +01:00 -> +02:00"};
  struct Case {
    bool told;
    std::vector<ClockJump> own;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {false, {}, {}},
      {false, {own_step}, {"PC clock stepped"}},
      {true, {}, {"PC clock stepped (the system tells)"}},
      {true, {own_step}, {"PC clock stepped"}},
      {true, {zone}, {"UTC offset +01:00 -> +02:00", "PC clock stepped (the system tells)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    for (const ClockJump& jump : WithToldStep(c.own, c.told)) {
      seen.push_back(jump.what);
    }
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
}  // namespace varnel::sync
