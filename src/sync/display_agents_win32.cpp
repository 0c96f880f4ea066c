// Windows: a thread per display. One loop here would need every line's reads overlapped on one
// completion port, which they are not.
#include <utility>

#include "sync/display_agent.h"

namespace varnel::sync {

std::unique_ptr<DisplayAgents> MakeDisplayAgents(const std::vector<DisplayConfig>& displays,
                                                 LineOpener open, AgentTiming timing,
                                                 AgentEvents& events) {
  return MakeDisplayThreads(displays, std::move(open), timing, events);
}

}  // namespace varnel::sync
