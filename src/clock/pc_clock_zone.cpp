#include "clock/pc_clock_zone.h"

#include <algorithm>
#include <utility>

#include "clock/local_civil_time.h"
#include "clock/zone_rules.h"

namespace varnel {

namespace {

// The tz database's names of UTC itself (not of zones that merely share its offset, as GMT does
// with London's winter).
bool NamesUtc(const std::string& name) {
  for (const char* utc :
       {"UTC", "Etc/UTC", "UCT", "Etc/UCT", "Universal", "Etc/Universal", "Zulu", "Etc/Zulu"}) {
    if (name == utc) {
      return true;
    }
  }
  return false;
}

// Offsets change weeks apart in every zone's rules; a change and its undoing within one step
// would go unseen, and no zone makes one.
constexpr std::int64_t kChangeScanStep = std::int64_t{24} * 3600;

}  // namespace

const PcClockZone PcClockZone::kLocal{Kind::kLocal, "local", nullptr};
const PcClockZone PcClockZone::kUtc{Kind::kUtc, "UTC", nullptr};

PcClockZone::PcClockZone(Kind kind, std::string name, std::shared_ptr<const ZoneRules> rules)
    : kind_(kind), name_(std::move(name)), rules_(std::move(rules)) {}

PcClockZone PcClockZone::Named(const std::string& name) {
  if (NamesUtc(name)) {
    return kUtc;
  }
  std::string why;
  std::shared_ptr<const ZoneRules> rules = FindZoneRules(name, &why);
  if (!rules) {
    throw UnknownZone(why);
  }
  return PcClockZone(Kind::kNamed, name, std::move(rules));
}

std::string PcClockZone::Name() const { return name_; }

long PcClockZone::OffsetAt(std::int64_t unix_seconds) const {
  switch (kind_) {
    case Kind::kLocal:
      return UtcOffsetAt(unix_seconds);
    case Kind::kUtc:
      return 0;
    case Kind::kNamed:
      return rules_->OffsetAt(unix_seconds);
  }
  return 0;
}

CivilFields PcClockZone::FieldsAt(std::int64_t unix_seconds) const {
  // The PC's own zone through the system's conversion, as the window reads it.
  if (kind_ == Kind::kLocal) {
    return LocalFieldsAt(unix_seconds);
  }
  return FieldsOfSeconds(unix_seconds + OffsetAt(unix_seconds));
}

std::optional<std::int64_t> PcClockZone::NextOffsetChangeAfter(std::int64_t unix_seconds,
                                                               std::int64_t horizon_seconds) const {
  const long before = OffsetAt(unix_seconds);
  std::int64_t low = unix_seconds;  // still has the offset `before`
  std::int64_t high = unix_seconds;
  do {
    if (high - unix_seconds >= horizon_seconds) {
      return std::nullopt;
    }
    low = high;
    high = std::min(high + kChangeScanStep, unix_seconds + horizon_seconds);
  } while (OffsetAt(high) == before);
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (OffsetAt(middle) == before ? low : high) = middle;
  }
  return high;
}

}  // namespace varnel
