// The displays' figures in the Prometheus text format: the same text for the metrics file and for
// the HTTP face's /metrics, built from one snapshot. A fixed set of series per display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sync/engine/display_record.h"

namespace varnel::sync {

std::string MetricsText(const std::vector<DisplayRecord>& displays,
                        std::optional<bool> pc_clock_synced, const std::string& version);

}  // namespace varnel::sync
