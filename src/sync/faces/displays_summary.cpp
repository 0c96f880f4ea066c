#include "sync/faces/displays_summary.h"

#include <algorithm>

namespace varnel::sync {

std::string DisplaysSummary(const std::vector<DisplayRecord>& displays) {
  std::string summary =
      std::to_string(displays.size()) + (displays.size() == 1 ? " display" : " displays");
  const char* separator = ": ";
  for (const DisplayState state : kWorstFirst) {
    const auto count = std::count_if(displays.begin(), displays.end(),
                                     [state](const DisplayRecord& d) { return d.state == state; });
    if (count > 0) {
      summary += separator + std::to_string(count) + " " + DisplayStateText(state);
      separator = ", ";
    }
  }
  return summary;
}

}  // namespace varnel::sync
