// Each display's own zone makes it due at that zone's change of offset, in the second before it,
// and no display of another zone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "clock/zone_change_table.h"  // tests/clock
#include "sync/engine/clock_jump_detector.h"

namespace varnel::sync {
namespace {

using namespace std::chrono_literals;
using varnel::testing::kZoneChanges;
using varnel::testing::ZoneChange;

PcInstant At(std::int64_t unix_seconds, std::chrono::nanoseconds fraction) {
  return PcInstant(std::chrono::seconds(unix_seconds)) + fraction;
}

TEST(ZoneOffsetWatch, AZonesChangeMakesItsDisplaysDueAndNoOther) {
  // Two displays in Berlin; the PC's own zone and UTC are never this watch's.
  const std::vector<std::string> names = {
      "Europe/Berlin",  "America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
      "Asia/Kathmandu", "Asia/Tokyo",       "Europe/Berlin"};
  std::vector<PcClockZone> zones;
  zones.reserve(names.size() + 2);
  for (const std::string& name : names) {
    zones.push_back(PcClockZone::Named(name));
  }
  zones.push_back(PcClockZone::kLocal);
  zones.push_back(PcClockZone::kUtc);

  for (const ZoneChange& c : kZoneChanges) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.after);
    ZoneOffsetWatch watch(zones, At(c.change - 5, 500ms));
    EXPECT_TRUE(watch.Poll(At(c.change - 2, 500ms)).empty());
    const std::vector<ClockJump> jumps = watch.Poll(At(c.change - 1, 500ms));
    // Every zone that changes then, by the table (the zones without a change of their own share
    // an instant with Berlin's).
    std::vector<ClockJump> expected;
    for (const ZoneChange& other : kZoneChanges) {
      if (other.change != c.change || other.offset_before == other.offset_after) {
        continue;
      }
      ClockJump jump{DueReason::kUtcOffset,
                     std::string(other.zone) + ": UTC offset " +
                         UtcOffsetText(other.offset_before) + " -> " +
                         UtcOffsetText(other.offset_after),
                     std::vector<std::size_t>{}};
      for (std::size_t id = 0; id < names.size(); ++id) {
        if (names[id] == other.zone) {
          jump.displays->push_back(id);
        }
      }
      expected.push_back(jump);
    }
    ASSERT_EQ(jumps.size(), expected.size());
    for (std::size_t i = 0; i < jumps.size(); ++i) {
      EXPECT_EQ(jumps[i].reason, expected[i].reason);
      EXPECT_EQ(jumps[i].what, expected[i].what);
      EXPECT_EQ(jumps[i].displays, expected[i].displays);
    }
    // Told once: the change itself and the seconds after it are no news.
    EXPECT_TRUE(watch.Poll(At(c.change, 100ms)).empty());
    EXPECT_TRUE(watch.Poll(At(c.change + 60, 0ms)).empty());
  }
}

}  // namespace
}  // namespace varnel::sync
