// The one line that says how the displays stand, for the service manager's status.
#include "sync/faces/displays_summary.h"

#include <gtest/gtest.h>

namespace varnel::sync {
namespace {

std::vector<DisplayRecord> InStates(const std::vector<DisplayState>& states) {
  std::vector<DisplayRecord> displays;
  for (const DisplayState state : states) {
    DisplayRecord record;
    record.state = state;
    displays.push_back(record);
  }
  return displays;
}

TEST(DisplaysSummary, CountsEachStateWorstFirst) {
  using S = DisplayState;
  const struct {
    std::vector<DisplayState> states;
    const char* summary;
  } cases[] = {
      {{S::kOpening}, "1 display: 1 opening"},
      {{S::kReporting, S::kAbsent, S::kReporting}, "3 displays: 1 absent, 2 reporting"},
      {{S::kErroring, S::kBeyond, S::kConnected, S::kReporting, S::kAbsent, S::kOpening},
       "6 displays: 1 absent, 1 erroring, 1 beyond, 1 opening, 1 connected, 1 reporting"},
      {{}, "0 displays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplaysSummary(InStates(c.states)), c.summary);
  }
}

}  // namespace
}  // namespace varnel::sync
