#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/notify_socket.h"

namespace varnel::host {

namespace {

const char* Environment(const char* name) {
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at the start, before threads
}

std::optional<unsigned long long> NumberIn(const char* name) {
  const char* text = Environment(name);
  if (text == nullptr || *text < '0' || *text > '9') {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') {
    return std::nullopt;
  }
  return number;
}

std::optional<std::chrono::microseconds> WatchdogOfThisProcess() {
  const std::optional<unsigned long long> period = NumberIn("WATCHDOG_USEC");
  if (!period || *period == 0) {
    return std::nullopt;
  }
  // Set by a manager that watches another process (the one that started this): not ours.
  if (Environment("WATCHDOG_PID") != nullptr) {
    const std::optional<unsigned long long> pid = NumberIn("WATCHDOG_PID");
    if (!pid || *pid != static_cast<unsigned long long>(getpid())) {
      return std::nullopt;
    }
  }
  return std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(*period));
}

}  // namespace

std::unique_ptr<NotifySocket> NotifySocket::FromEnvironment() {
  const char* name = Environment("NOTIFY_SOCKET");
  if (name == nullptr) {
    return nullptr;
  }
  std::string address = name;
  // Only a path or an abstract name ('@'); other kinds (vsock: a manager outside a VM) are not
  // for a program installed on the machine it runs on.
  if (address.size() < 2 || (address[0] != '/' && address[0] != '@') ||
      address.size() >= sizeof(sockaddr_un::sun_path)) {
    return nullptr;
  }
  if (address[0] == '@') {
    address[0] = '\0';
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return nullptr;
  }
  return std::unique_ptr<NotifySocket>(
      new NotifySocket(fd, std::move(address), WatchdogOfThisProcess()));
}

NotifySocket::NotifySocket(int fd, std::string address,
                           std::optional<std::chrono::microseconds> watchdog)
    : fd_(fd), address_(std::move(address)), watchdog_(watchdog) {}

NotifySocket::~NotifySocket() { close(fd_); }

bool NotifySocket::Send(const std::string& assignments) const {
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, address_.data(), address_.size());
  // An abstract name is as long as given, not up to a '\0'.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size() +
                                             (address_[0] == '\0' ? 0 : 1));
  for (;;) {
    const ssize_t sent =
        sendto(fd_, assignments.data(), assignments.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&to), length);
    if (sent >= 0 || errno != EINTR) {
      return sent == static_cast<ssize_t>(assignments.size());
    }
  }
}

}  // namespace varnel::host
