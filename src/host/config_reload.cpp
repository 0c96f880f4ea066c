#include "host/config_reload.h"

#include <utility>

namespace varnel::host {

sync::ReloadRequest ReadForReload(const std::function<sync::SyncConfig()>& load,
                                  const std::string& config_path) {
  sync::ReloadRequest request;
  request.source = config_path;
  if (config_path.empty()) {
    return request;
  }
  try {
    sync::SyncConfig config = load();
    sync::CheckDisplayPorts(config, config_path);
    request.config = std::move(config);
  } catch (const sync::SyncConfigError& error) {
    request.refused = error.what();
  }
  return request;
}

}  // namespace varnel::host
