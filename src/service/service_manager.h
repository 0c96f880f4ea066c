// `varnel-clock service install|uninstall|start|stop|reload|status`: the service for those who take the
// .zip rather than the installer. Each prints what it did and returns the exit code.
#pragma once

namespace varnel::service {

// (Named so as not to meet the system's own StartService and the like.)
int InstallOurService();  // automatic (delayed) start, LocalService, restart after failures
// The delayed start and the recovery of a service installed by another (the MSI's tables cannot
// say them).
int ConfigureOurService();
int UninstallOurService();  // stops it first; leaves the data folder
int StartOurService();      // waits until it runs or has stopped again
int StopOurService();       // waits until it has stopped
int ReloadOurService();     // PARAMCHANGE: the running service reads its config again
int QueryOurService();      // 0 running, host::kExitUnknown not running or not installed

}  // namespace varnel::service
