// Linux: the system's tz database (/usr/share/zoneinfo) read by Howard Hinnant's date/tz, which
// converts without touching TZ or the C library's process-wide zone state, so any thread may.
#include <date/tz.h>

#include <chrono>
#include <stdexcept>

#include "clock/zone_rules.h"

namespace varnel {

namespace {

class TzdbZoneRules final : public ZoneRules {
 public:
  explicit TzdbZoneRules(const date::time_zone* zone) : zone_(zone) {}

  long OffsetAt(std::int64_t unix_seconds) const override {
    const date::sys_info info =
        zone_->get_info(date::sys_seconds(std::chrono::seconds(unix_seconds)));
    return static_cast<long>(info.offset.count());
  }

 private:
  const date::time_zone* zone_;  // the database lives until the process ends
};

}  // namespace

std::shared_ptr<const ZoneRules> FindZoneRules(const std::string& name, std::string* why) {
  try {
    return std::make_shared<TzdbZoneRules>(date::locate_zone(name));
  } catch (const std::exception&) {
    *why = "unknown time zone \"" + name + "\" (not in the tz database, /usr/share/zoneinfo)";
    return nullptr;
  }
}

}  // namespace varnel
