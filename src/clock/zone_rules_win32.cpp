// Windows: the system's own zone data (the registry's time zones with their rules year by year,
// through the dynamic time zone API), found by the Windows name of the zone: an IANA name is
// mapped to it by CLDR's table, and a Windows name is taken as it stands.
#include <windows.h>

#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "clock/civil_time.h"
#include "clock/windows_zone_names.h"
#include "clock/zone_rules.h"

namespace varnel {

namespace {

// The system reads a zone's rules from the registry on every request; a display is judged every
// second and each set converts right after the change of second, so the rules of a year are kept
// this long. An update of the system's zone data is taken up within it.
constexpr std::chrono::minutes kRulesKept{10};

// FILETIME counts 100 ns ticks since 01/01/1601.
constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

SYSTEMTIME SystemTimeOf(std::int64_t unix_seconds) {
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<ULONGLONG>(unix_seconds * kTicksPerSecond + kTicksTo1970);
  FILETIME file_time{};
  file_time.dwLowDateTime = ticks.LowPart;
  file_time.dwHighDateTime = ticks.HighPart;
  SYSTEMTIME fields{};
  FileTimeToSystemTime(&file_time, &fields);
  return fields;
}

class WindowsZoneRules final : public ZoneRules {
 public:
  explicit WindowsZoneRules(const DYNAMIC_TIME_ZONE_INFORMATION& zone) : zone_(zone) {}

  // The rules of the local year: a year's rules may differ from the next one's, and at the turn
  // of the year UTC is still in the year before east of Greenwich, already in the next west.
  long OffsetAt(std::int64_t unix_seconds) const override {
    const SYSTEMTIME utc = SystemTimeOf(unix_seconds);
    long offset = OffsetByRulesOf(utc.wYear, utc, unix_seconds);
    const WORD local_year = SystemTimeOf(unix_seconds + offset).wYear;
    if (local_year != utc.wYear) {
      offset = OffsetByRulesOf(local_year, utc, unix_seconds);
    }
    return offset;
  }

  // The rules the system holds for `year`, or nothing for a zone it does not know.
  static std::optional<TIME_ZONE_INFORMATION> RulesOf(const DYNAMIC_TIME_ZONE_INFORMATION& zone,
                                                      WORD year) {
    TIME_ZONE_INFORMATION rules{};
    DYNAMIC_TIME_ZONE_INFORMATION asked = zone;
    if (GetTimeZoneInformationForYear(year, &asked, &rules) == FALSE) {
      return std::nullopt;
    }
    return rules;
  }

 private:
  // Any thread: the displays' lines are judged on threads of their own.
  std::optional<TIME_ZONE_INFORMATION> KeptRulesOf(WORD year) const {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (now - read_at_ > kRulesKept) {
      kept_.clear();
      read_at_ = now;
    }
    auto found = kept_.find(year);
    if (found == kept_.end()) {
      found = kept_.emplace(year, RulesOf(zone_, year)).first;
    }
    return found->second;
  }

  long OffsetByRulesOf(WORD year, const SYSTEMTIME& utc, std::int64_t unix_seconds) const {
    const std::optional<TIME_ZONE_INFORMATION> rules = KeptRulesOf(year);
    SYSTEMTIME local{};
    if (!rules || SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local) == FALSE) {
      return 0;  // the zone was known when it was looked up; its data went since
    }
    CivilFields fields;
    fields.year = local.wYear;
    fields.month = local.wMonth;
    fields.day = local.wDay;
    fields.hour = local.wHour;
    fields.minute = local.wMinute;
    fields.second = local.wSecond;
    return static_cast<long>(CivilSeconds(fields) - unix_seconds);
  }

  DYNAMIC_TIME_ZONE_INFORMATION zone_;
  mutable std::mutex mutex_;
  mutable std::map<WORD, std::optional<TIME_ZONE_INFORMATION>> kept_;
  mutable std::chrono::steady_clock::time_point read_at_{};
};

}  // namespace

std::shared_ptr<const ZoneRules> FindZoneRules(const std::string& name, std::string* why) {
  const std::optional<std::string> mapped = WindowsZoneOf(name);
  const std::string windows_name = mapped ? *mapped : name;
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, windows_name.c_str(), -1,
                          zone.TimeZoneKeyName, static_cast<int>(std::size(zone.TimeZoneKeyName)));
  SYSTEMTIME now{};
  GetSystemTime(&now);
  if (length > 1 && WindowsZoneRules::RulesOf(zone, now.wYear)) {
    return std::make_shared<WindowsZoneRules>(zone);
  }
  *why = "unknown time zone \"" + name + "\"";
  *why += mapped ? " (Windows zone \"" + windows_name + "\" is not in this system's zone data)"
                 : " (neither an IANA name CLDR maps nor a Windows zone of this system)";
  return nullptr;
}

}  // namespace varnel
