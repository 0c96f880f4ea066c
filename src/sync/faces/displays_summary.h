// One line that says how the displays stand, for a service manager's status line
// ("12 displays: 11 reporting, 1 absent"): the states in their usual order, those with none
// left out.
#pragma once

#include <string>
#include <vector>

#include "sync/engine/display_record.h"

namespace varnel::sync {

std::string DisplaysSummary(const std::vector<DisplayRecord>& displays);

}  // namespace varnel::sync
