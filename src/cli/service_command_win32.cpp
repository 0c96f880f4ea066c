#include <string>

#include "cli/service_command.h"
#include "host/exit_codes.h"
#include "service/service_host.h"
#include "service/service_manager.h"

namespace varnel::cli {

int RunServiceCommand(const std::string& action) {
  if (action == "install") {
    return service::InstallOurService();
  }
  if (action == "uninstall") {
    return service::UninstallOurService();
  }
  if (action == "start") {
    return service::StartOurService();
  }
  if (action == "stop") {
    return service::StopOurService();
  }
  if (action == "reload") {
    return service::ReloadOurService();
  }
  if (action == "configure") {
    return service::ConfigureOurService();
  }
  if (action == "status") {
    return service::QueryOurService();
  }
  return service::RunServiceDispatcher();
}

}  // namespace varnel::cli
