// varnel-clock.exe as the service VarnelClockSync: what the service manager runs
// (`varnel-clock service run`).
#pragma once

namespace varnel::service {

// Hands this thread to the service manager until the service stops; returns the exit code.
// Started any other way, it says that the service manager must start it.
int RunServiceDispatcher();

}  // namespace varnel::service
