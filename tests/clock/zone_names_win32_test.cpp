// Windows: a zone may be named as the system names it, and is then the zone its IANA name maps to.
#include <gtest/gtest.h>

#include <string>

#include "clock/pc_clock_zone.h"
#include "zone_change_table.h"

namespace varnel {
namespace {

TEST(WindowsZones, AWindowsNameIsTheZoneItsIanaNameMapsTo) {
  struct Case {
    const char* iana;
    const char* windows;
  };
  for (const Case& c : {Case{"Europe/Berlin", "W. Europe Standard Time"},
                        Case{"Australia/Lord_Howe", "Lord Howe Standard Time"},
                        Case{"Asia/Kathmandu", "Nepal Standard Time"}}) {
    SCOPED_TRACE(c.windows);
    const PcClockZone by_windows_name = PcClockZone::Named(c.windows);
    const PcClockZone by_iana_name = PcClockZone::Named(c.iana);
    EXPECT_EQ(by_windows_name.Name(), c.windows);
    for (const testing::ZoneChange& change : testing::kZoneChanges) {
      if (std::string(change.zone) == c.iana) {
        EXPECT_EQ(by_windows_name.OffsetAt(change.change - 1), change.offset_before);
        EXPECT_EQ(by_windows_name.OffsetAt(change.change), change.offset_after);
      }
    }
    EXPECT_EQ(by_windows_name.OffsetAt(1'700'000'000), by_iana_name.OffsetAt(1'700'000'000));
  }
  EXPECT_THROW((void)PcClockZone::Named("Atlantis Standard Time"), UnknownZone);
}

}  // namespace
}  // namespace varnel
