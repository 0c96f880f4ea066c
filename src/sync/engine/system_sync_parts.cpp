// The service's parts on a real system: lines as the user names them, the system's clock watch.
#include <utility>

#include "line/clock_line.h"
#include "sync/engine/scheduler.h"

namespace varnel::sync {

SyncParts SystemSyncParts(PcClockSyncedProbe pc_clock_synced) {
  SyncParts parts;
  parts.open_line = [](const DisplayConfig& display, OpenCancel& cancel) {
    return OpenClockLine(ParseLineAddress(display.port), &cancel);
  };
  parts.open_clock_watch = &OpenSystemClockJumpWatch;
  parts.pc_clock_synced = std::move(pc_clock_synced);
  return parts;
}

}  // namespace varnel::sync
