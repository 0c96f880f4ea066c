// What every host hands a running sync when told to reload (SIGHUP to `varnel-clock sync`, the
// service manager's PARAMCHANGE): the config read afresh and checked as at the start, or why it
// cannot be used, so that a broken config changes nothing.
#pragma once

#include <functional>
#include <string>

#include "sync/engine/sync_config.h"

namespace varnel::host {

// `load` reads the config as the host did at the start (throws SyncConfigError); the ports are
// checked as RunEngine checks them. An empty `config_path`: the sync was started without a
// config file, and there is nothing to read.
sync::ReloadRequest ReadForReload(const std::function<sync::SyncConfig()>& load,
                                  const std::string& config_path);

}  // namespace varnel::host
