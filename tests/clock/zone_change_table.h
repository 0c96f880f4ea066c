// Changes of offset in zones of both hemispheres (2024), and zones that make none: the instants
// the zone tests convert, judge and watch. Local times as the tz database gives them.
#pragma once

#include <cstdint>

namespace varnel::testing {

struct ZoneChange {
  const char* zone;
  std::int64_t change;  // Unix time of the first second of the new offset
  const char* before;   // the zone's clock text of the second before
  const char* after;    // ... and of the change itself
  long offset_before;   // seconds east of UTC
  long offset_after;
};

inline constexpr ZoneChange kZoneChanges[] = {
    {"Europe/Berlin", 1711846800, "31/03/2024,01:59:59", "31/03/2024,03:00:00", 3600, 7200},
    {"Europe/Berlin", 1729990800, "27/10/2024,02:59:59", "27/10/2024,02:00:00", 7200, 3600},
    {"America/New_York", 1710054000, "10/03/2024,01:59:59", "10/03/2024,03:00:00", -18000, -14400},
    {"America/New_York", 1730613600, "03/11/2024,01:59:59", "03/11/2024,01:00:00", -14400, -18000},
    // Southern hemisphere: summer time ends in April and starts in October.
    {"Australia/Sydney", 1712419200, "07/04/2024,02:59:59", "07/04/2024,02:00:00", 39600, 36000},
    {"Australia/Sydney", 1728144000, "06/10/2024,01:59:59", "06/10/2024,03:00:00", 36000, 39600},
    // Lord Howe Island moves by half an hour.
    {"Australia/Lord_Howe", 1712415600, "07/04/2024,01:59:59", "07/04/2024,01:30:00", 39600, 37800},
    {"Australia/Lord_Howe", 1728142200, "06/10/2024,01:59:59", "06/10/2024,02:30:00", 37800, 39600},
    // No change: Nepal's quarter hour, and Japan.
    {"Asia/Kathmandu", 1711846800, "31/03/2024,06:44:59", "31/03/2024,06:45:00", 20700, 20700},
    {"Asia/Tokyo", 1711846800, "31/03/2024,09:59:59", "31/03/2024,10:00:00", 32400, 32400},
};

}  // namespace varnel::testing
