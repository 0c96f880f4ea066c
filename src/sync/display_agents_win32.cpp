// Windows: a thread per display. A serial port's handle and Wine's sockets give no descriptor
// that one loop could wait on together with the others.
#include <utility>

#include "sync/display_agent.h"

namespace varnel::sync {

std::unique_ptr<DisplayAgents> MakeDisplayAgents(const std::vector<DisplayConfig>& displays,
                                                 LineOpener open, AgentTiming timing,
                                                 AgentEvents& events) {
  return MakeDisplayThreads(displays, std::move(open), timing, events);
}

}  // namespace varnel::sync
