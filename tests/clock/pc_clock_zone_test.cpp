// Displays in named zones: the time sent and the reports judged follow each zone's own rules
// around its changes of offset, in both hemispheres, by whatever zone data the system has.
#include "clock/pc_clock_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "clock/clock_packet.h"
#include "clock/pc_wall_clock.h"
#include "clock/report_offset.h"
#include "clock/set_clock_packets.h"
#include "clock/windows_zone_names.h"
#include "zone_change_table.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;
using testing::kZoneChanges;
using testing::ZoneChange;

PcInstant At(std::int64_t unix_seconds, std::chrono::nanoseconds fraction = 0ns) {
  return PcInstant(std::chrono::seconds(unix_seconds)) + fraction;
}

TEST(PcClockZone, EachZonesTimeAndOffsetAroundItsChanges) {
  for (const ZoneChange& c : kZoneChanges) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.after);
    const PcClockZone zone = PcClockZone::Named(c.zone);
    EXPECT_EQ(zone.Name(), c.zone);
    EXPECT_EQ(zone.OffsetAt(c.change - 1), c.offset_before);
    EXPECT_EQ(zone.OffsetAt(c.change), c.offset_after);
    const CivilNanos before = PcCivilAt(At(c.change - 1, 999'000'000ns), zone);
    const CivilNanos after = PcCivilAt(At(c.change, 250'000'000ns), zone);
    EXPECT_EQ(ClockText(before), c.before);
    EXPECT_EQ(ClockText(after), c.after);
    EXPECT_EQ(after - FloorDiv(after, kNanosPerSecond) * kNanosPerSecond, 250'000'000);
  }
}

TEST(PcClockZone, TheNextChangeOfOffsetIsFoundToTheSecond) {
  constexpr std::int64_t kDay = std::int64_t{24} * 3600;
  for (const ZoneChange& c : kZoneChanges) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.after);
    const PcClockZone zone = PcClockZone::Named(c.zone);
    const std::optional<std::int64_t> next =
        zone.NextOffsetChangeAfter(c.change - 40 * kDay, 90 * kDay);
    if (c.offset_before == c.offset_after) {
      EXPECT_FALSE(next) << *next;
    } else {
      ASSERT_TRUE(next);
      EXPECT_EQ(*next, c.change);
      // From the last second of the old offset the change is one second away; from the change
      // itself it is the next one, months later.
      EXPECT_EQ(zone.NextOffsetChangeAfter(c.change - 1, kDay), c.change);
      const std::optional<std::int64_t> later = zone.NextOffsetChangeAfter(c.change, 400 * kDay);
      ASSERT_TRUE(later);
      EXPECT_GT(*later, c.change + 30 * kDay);
    }
  }
}

// Sent just after the change of second, the packet carries the zone's new time; a display that
// reports its zone's time at its change of second is judged right, one still on the old offset
// off by the change.
TEST(PcClockZone, ThePacketSentAndTheReportJudgedAreInTheDisplaysZone) {
  for (const ZoneChange& c : kZoneChanges) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.after);
    const PcClockZone zone = PcClockZone::Named(c.zone);
    SetClockPackets packets(At(c.change, 2ms));
    EXPECT_EQ(packets.For(zone).bytes, BuildClockPacket(c.after));
    EXPECT_EQ(packets.For(zone).clock_text, c.after);
    EXPECT_EQ(packets.For(PcClockZone::kUtc).clock_text, ClockText(c.change * kNanosPerSecond));

    const CivilNanos pc_at_star = PcCivilAt(At(c.change, 30ms), zone);
    const std::optional<ReportOffset> right = OffsetOfReport(c.after, pc_at_star);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->offset_ns, -30'000'000);
    const std::string old_offset_text = ClockText((c.change + c.offset_before) * kNanosPerSecond);
    const std::optional<ReportOffset> stale = OffsetOfReport(old_offset_text, pc_at_star);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->offset_ns, (c.offset_before - c.offset_after) * kNanosPerSecond - 30'000'000);
  }
}

TEST(PcClockZone, UtcByAnyOfItsNamesAndUnknownNamesRefused) {
  for (const char* name : {"UTC", "Etc/UTC", "Zulu"}) {
    const PcClockZone zone = PcClockZone::Named(name);
    EXPECT_TRUE(zone.IsUtc()) << name;
    EXPECT_EQ(zone, PcClockZone::kUtc) << name;
  }
  EXPECT_EQ(ZoneFor(true), PcClockZone::kUtc);
  EXPECT_EQ(ZoneFor(false), PcClockZone::kLocal);
  EXPECT_NE(PcClockZone::Named("Europe/Berlin"), PcClockZone::Named("Europe/Paris"));
  for (const char* name : {"Mars/Olympus_Mons", "", "Europe/berlin ", "../../etc/passwd"}) {
    try {
      (void)PcClockZone::Named(name);
      ADD_FAILURE() << "taken: \"" << name << "\"";
    } catch (const UnknownZone& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + name + "\""), std::string::npos)
          << error.what();
    }
  }
}

// The Windows build finds every zone by CLDR's table: each zone of the table above is in it,
// in tzdata's spelling of today and in CLDR's older one.
TEST(WindowsZoneNames, EveryZoneOfTheTestsIsMapped) {
  for (const ZoneChange& c : kZoneChanges) {
    EXPECT_TRUE(WindowsZoneOf(c.zone)) << c.zone;
  }
  EXPECT_EQ(WindowsZoneOf("Asia/Kathmandu"), "Nepal Standard Time");
  EXPECT_EQ(WindowsZoneOf("Asia/Katmandu"), "Nepal Standard Time");
  EXPECT_EQ(WindowsZoneOf("Europe/Berlin"), "W. Europe Standard Time");
  EXPECT_EQ(WindowsZoneOf("Etc/UTC"), "UTC");
  EXPECT_FALSE(WindowsZoneOf("Europe/Atlantis"));
  EXPECT_FALSE(WindowsZoneOf(""));
}

}  // namespace
}  // namespace varnel
