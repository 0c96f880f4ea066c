// One line that says how the displays stand ("12 displays: 1 absent, 11 reporting"), for the
// status page's head and the service manager's status line: the states worst first, those with
// none left out.
#pragma once

#include <string>
#include <vector>

#include "sync/engine/display_record.h"

namespace varnel::sync {

// The states from the one that most needs a look to the one that needs none; the status page's
// rows follow it too, and its script reads it from the table (one order for all).
inline constexpr DisplayState kWorstFirst[] = {DisplayState::kAbsent,    DisplayState::kErroring,
                                               DisplayState::kBeyond,    DisplayState::kOpening,
                                               DisplayState::kConnected, DisplayState::kReporting};

std::string DisplaysSummary(const std::vector<DisplayRecord>& displays);

}  // namespace varnel::sync
