// The status channel's requests and replies. A request is one line:
//   status            every display
//   status NAME       the display named NAME, or the one on port NAME, with its latest reports
//   set-now NAME      set that display at the next change of second (writers only)
//   set-now --all     every display
// A reply is one JSON object on one line, with "version" and "ok" (false: "error" says why).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "sync/engine/display_record.h"
#include "sync/faces/status_channel.h"
#include "sync/engine/scheduler.h"

namespace varnel::sync {

inline constexpr int kStatusVersion = 1;

// With `reports`: its latest judged reports too (asked of one display, for check and watch).
nlohmann::json RecordJson(const DisplayRecord& record, bool reports);

// The reply to "status": `displays` as they stand (with their latest reports when `reports`). The
// HTTP face serves the same document.
nlohmann::json StatusJson(const std::vector<DisplayRecord>& displays, bool reports,
                          std::optional<bool> pc_clock_synced);

// The reply to `request` from `peer`, from a snapshot of the service's records.
std::string StatusReply(const std::string& request, const StatusPeer& peer, Scheduler& service);

}  // namespace varnel::sync
