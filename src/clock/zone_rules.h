// The rules of a zone the system's time zone data names: tzdata on Linux, the system's own zone
// data on Windows (one backend per system).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varnel {

class ZoneRules {
 public:
  virtual ~ZoneRules() = default;
  // Local time minus UTC at `unix_seconds`, in seconds.
  virtual long OffsetAt(std::int64_t unix_seconds) const = 0;
};

// The zone's rules, or nullptr when the system's data does not know `name`; then `why` says
// what was looked for, for the message that refuses it.
std::shared_ptr<const ZoneRules> FindZoneRules(const std::string& name, std::string* why);

}  // namespace varnel
