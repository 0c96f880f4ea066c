// The status page's first paint: every display as a row of a real table, worst first, written
// out on the server so the page reads without JavaScript. Its script (http_page_assets.h) then
// keeps the same table up to date from /api/v1/status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "sync/engine/display_record.h"
#include "sync/faces/displays_summary.h"  // kWorstFirst: the rows' order

namespace varnel::sync {

// `text` with & < > " ' written as character references: safe in element text and in quoted
// attribute values.
std::string HtmlEscaped(const std::string& text);

std::string StatusPageHtml(std::vector<DisplayRecord> displays, std::optional<bool> pc_clock_synced,
                           const std::string& version, PcInstant now);

}  // namespace varnel::sync
