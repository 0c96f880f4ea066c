// The status channel's requests and replies. A request is one line:
//   status            every display
//   status NAME       the display named NAME, or the one on port NAME, with its latest reports
//   set-now NAME      set that display at the next change of second (writers only)
//   set-now --all     every display
// A reply is one JSON object on one line, with "version" and "ok" (false: "error" says why, and
// a set-now refused has "cause": "rights", "unknown", "unsynchronised" or "absent"). A set-now
// of every display lists in "not_set" those that will not be set, each with why.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "sync/engine/display_record.h"
#include "sync/engine/scheduler.h"
#include "sync/faces/status_channel.h"

namespace varnel::sync {

inline constexpr int kStatusVersion = 1;

// With `reports`: its latest judged reports too (asked of one display, for check and watch).
nlohmann::json RecordJson(const DisplayRecord& record, bool reports);

// Whether `text` is UTF-8, as the replies (JSON) and the metrics (Prometheus text) need every
// name and port they show to be.
bool IsUtf8Text(const std::string& text);

// The reply to "status": `displays` as they stand (with their latest reports when `reports`). The
// HTTP face serves the same document.
nlohmann::json StatusJson(const std::vector<DisplayRecord>& displays, bool reports,
                          std::optional<bool> pc_clock_synced);

// The reply to `request` from `peer`, from a snapshot of the service's records. Never throws for
// anything a client sends.
std::string StatusReply(const std::string& request, const StatusPeer& peer, Scheduler& service);

}  // namespace varnel::sync
