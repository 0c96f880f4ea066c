// `varnel-clock service ACTION`: sync as the Windows service VarnelClockSync. On Linux systemd
// runs sync (varnel-clock-sync.service) and this only says so.
#pragma once

#include <string>

namespace varnel::cli {

// install, uninstall, start, stop, reload, status; run is what the service manager starts,
// configure what the installer calls after installing the service.
inline constexpr const char* kServiceActions[] = {"install", "uninstall", "start", "stop",
                                                  "reload",  "status",    "run",   "configure"};

// Returns the exit code.
int RunServiceCommand(const std::string& action);

}  // namespace varnel::cli
