#include "sync/host_parts.h"

#include "clock/pc_clock_state.h"
#include "line/clock_line.h"

namespace varnel::sync {

void CheckDisplayPorts(SyncConfig& config, const std::string& source) {
  for (DisplayConfig& display : config.displays) {
    try {
      display.network = ParseLineAddress(display.port).kind != LineAddress::Kind::kSerial;
    } catch (const BadLineAddress& error) {
      const std::string where =
          display.source_line > 0 ? source + ":" + std::to_string(display.source_line) + ": " : "";
      throw SyncConfigError(where + "display \"" + display.name + "\": " + error.what());
    }
  }
}

std::optional<bool> PcClockSynced() {
  switch (ReadPcClockState().sync) {
    case PcClockState::Sync::kSynchronised:
      return true;
    case PcClockState::Sync::kUnsynchronised:
      return false;
    case PcClockState::Sync::kUnknown:
      break;
  }
  return std::nullopt;
}

}  // namespace varnel::sync
