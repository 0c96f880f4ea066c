// The socket on which systemd listens for a Type=notify service's news ($NOTIFY_SOCKET,
// sd_notify(3)): a datagram of newline-separated assignments ("READY=1", "STATUS=...").
//
// Written here from the documented protocol rather than linked from libsystemd: systemd keeps
// the protocol stable for exactly this, it is one sendto(), and libsystemd0 would bring its own
// dependencies (liblzma, libzstd, libgcrypt...) into a process that talks to the network, which
// is how the xz back door reached sshd through a patch that only wanted sd_notify. On Windows
// there is no such socket (the service tells its own manager): FromEnvironment gives nothing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace varnel::host {

class NotifySocket {
 public:
  // nullptr when no service manager listens (NOTIFY_SOCKET unset, empty or not a socket's
  // address).
  static std::unique_ptr<NotifySocket> FromEnvironment();
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // Any thread; never waits: a datagram that finds the manager's queue full is dropped (the next
  // says the same or newer). False when it did not go.
  bool Send(const std::string& assignments) const;
  // The period within which the manager wants WATCHDOG=1 (WATCHDOG_USEC), when it is meant for
  // this process (WATCHDOG_PID, where set, is ours).
  std::optional<std::chrono::microseconds> Watchdog() const { return watchdog_; }

 private:
  NotifySocket(int fd, std::string address, std::optional<std::chrono::microseconds> watchdog);

  int fd_;
  std::string address_;  // the socket's name; a leading '\0' for an abstract one
  std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace varnel::host
