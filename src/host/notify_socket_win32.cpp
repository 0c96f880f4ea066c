#include <utility>

#include "host/notify_socket.h"

namespace varnel::host {

// The Windows service tells the service control manager itself; a console sync has no manager.
std::unique_ptr<NotifySocket> NotifySocket::FromEnvironment() { return nullptr; }

NotifySocket::NotifySocket(int fd, std::string address,
                           std::optional<std::chrono::microseconds> watchdog)
    : fd_(fd), address_(std::move(address)), watchdog_(watchdog) {}

NotifySocket::~NotifySocket() = default;

bool NotifySocket::Send(const std::string& /*assignments*/) const { return false; }

}  // namespace varnel::host
