// What a reload of the config changes, display by display. A display is the same one before and
// after when it keeps its name and its line, however the port is spelled ("COM5" and
// "/dev/ttyUSB0"); a display that changes either is removed and added anew, since the log, the
// status and the metrics know it by its name and its line is another. Settings that do not touch
// the line (interval, allowed offset, zone) change in place.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sync/engine/sync_config.h"

namespace varnel::sync {

struct ConfigChange {
  std::vector<std::size_t> removed;                            // ids of running displays
  std::vector<std::pair<std::size_t, DisplayConfig>> changed;  // id, its new settings
  std::vector<DisplayConfig> added;
  std::size_t unchanged = 0;
  // Keys of the whole sync whose new value waits for the next start: the faces made at the start
  // (the CSV, the status channel, the metrics file, the HTTP address) are not made anew.
  std::vector<std::string> at_next_start;
};

// `running`: the config the sync runs, its displays by id; `gone[id]`: removed by an earlier
// reload. `next`: the config read afresh, its ports checked.
ConfigChange CompareConfigs(const SyncConfig& running, const std::vector<bool>& gone,
                            const SyncConfig& next);

}  // namespace varnel::sync
