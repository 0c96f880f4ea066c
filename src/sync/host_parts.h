// What every host of the sync engine (the command line, the Windows service) takes before the
// engine starts: the displays' ports checked, and the PC clock's synchronisation as the system
// tells it.
#pragma once

#include <optional>
#include <string>

#include "sync/sync_config.h"

namespace varnel::sync {

// Every display's line must name a line before anything starts; marks the network ones.
// Throws SyncConfigError naming `source` and the line of the display in it.
void CheckDisplayPorts(SyncConfig& config, const std::string& source);

// Whether the PC clock is synchronised (nullopt: the system does not say).
std::optional<bool> PcClockSynced();

}  // namespace varnel::sync
