#include "clock/windows_zone_names.h"

#include <algorithm>
#include <iterator>

namespace varnel {

namespace {

struct ZoneNamePair {
  const char* iana;
  const char* windows;
};

constexpr ZoneNamePair kZoneNames[] = {
#include "clock/windows_zone_table.inc"
};

}  // namespace

std::optional<std::string> WindowsZoneOf(std::string_view iana_name) {
  const auto* found = std::lower_bound(
      std::begin(kZoneNames), std::end(kZoneNames), iana_name,
      [](const ZoneNamePair& pair, std::string_view name) { return pair.iana < name; });
  if (found == std::end(kZoneNames) || found->iana != iana_name) {
    return std::nullopt;
  }
  return std::string(found->windows);
}

}  // namespace varnel
