// Linux: the two usual reasons a port will not open are the dialout group and another program.
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/port_opening.h"
#include "serial/port_presence.h"

namespace varnel::cli {

namespace {
constexpr unsigned long kFileNotFound = 2;
constexpr unsigned long kAccessDenied = 5;
constexpr unsigned long kSharingViolation = 32;
constexpr unsigned long kNotASerialDevice = 1;
}  // namespace

std::string OpenFailureHint(const LineAddress& address, unsigned long code) {
  if (address.kind != LineAddress::Kind::kSerial) {
    return {};
  }
  switch (code) {
    case kFileNotFound:
      return "hint: there is no " + address.device + " (adapter unplugged? `varnel-clock list`)";
    case kAccessDenied:
      if (std::error_code error; std::filesystem::is_directory(address.device, error)) {
        return "hint: " + address.device + " is a directory, not a serial port";
      }
      return "hint: no permission for " + address.device +
             ": add yourself to its group (usually dialout: sudo usermod -aG dialout $USER) and "
             "log in again";
    case kSharingViolation: {
      const std::vector<PortHolder> holders = FindPortHolders(address.device);
      if (holders.empty()) {
        return "hint: " + address.device + " is held by another program";
      }
      std::string names;
      for (const PortHolder& holder : holders) {
        names += (names.empty() ? "" : ", ") + holder.command + " (pid " +
                 std::to_string(holder.pid) + ")";
      }
      return "hint: " + address.device + " is held by " + names;
    }
    case kNotASerialDevice:
      return "hint: " + address.device + " is not a serial port";
    default:
      return {};
  }
}

}  // namespace varnel::cli
