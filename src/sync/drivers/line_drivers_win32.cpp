// Windows: a thread per display. One loop here would need every line's reads overlapped on one
// completion port, which they are not.
#include <utility>

#include "sync/drivers/line_drivers.h"

namespace varnel::sync {

std::unique_ptr<LineDrivers> MakeLineDrivers(const std::vector<DisplayConfig>& displays,
                                             LineOpener open, DriverTiming timing,
                                             LineEvents& events) {
  return MakeDisplayThreads(displays, std::move(open), timing, events);
}

}  // namespace varnel::sync
