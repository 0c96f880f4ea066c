// check's verdict on the reports it gathered, from the display's line or through a running sync.
#pragma once

#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/commands.h"
#include "clock/pc_clock_state.h"
#include "clock/report_offset.h"
#include "line/report_listener.h"

namespace varnel::cli {

// Prints the verdict and sets the exit code. `listener`: the line's counts (nullptr through the
// sync); `through`: said after the number of reports (", through the sync as display hall").
void JudgeCheck(const CheckOptions& options, CommandContext& context,
                const std::vector<ReportOffset>& offsets, const ReportListener* listener,
                const PcClockState& pc, const std::string& through);

// When a running sync holds the display (by name or port): judges the reports the sync heard,
// with the same thresholds and output, and returns true. False when no sync has it.
bool CheckThroughSync(const CheckOptions& options, CommandContext& context, const PcClockState& pc);

}  // namespace varnel::cli
