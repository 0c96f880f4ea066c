#include <cstdio>
#include <string>

#include "cli/service_command.h"
#include "host/exit_codes.h"

namespace varnel::cli {

int RunServiceCommand(const std::string& /*action*/) {
  (void)std::fprintf(stderr,
                     "varnel-clock service: a Windows command; here systemd runs sync as "
                     "varnel-clock-sync.service (systemctl enable --now varnel-clock-sync)\n");
  return host::kExitUsage;
}

}  // namespace varnel::cli
