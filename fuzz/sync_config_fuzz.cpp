// The sync service's config reader on any bytes: the TOML parser and every check after it. A
// config it cannot use must end in SyncConfigError, never in a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/engine/sync_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    varnel::sync::SyncConfig config = varnel::sync::ParseSyncConfig(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    varnel::sync::CheckDisplayPorts(config, "fuzz.toml");
    for (const varnel::sync::DisplayConfig& display : config.displays) {
      if (display.name.empty() || display.port.empty() ||
          display.interval < varnel::sync::kShortestInterval) {
        __builtin_trap();  // the reader let through what it promises to refuse
      }
    }
  } catch (const varnel::sync::SyncConfigError&) {
  }
  return 0;
}
