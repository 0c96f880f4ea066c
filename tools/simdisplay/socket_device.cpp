#include "socket_device.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace varnel::simdisplay {

namespace {

// The smallest send buffer the kernel allows: a far end that does not read holds back a few
// reports at most, not minutes of them that would reach the program as stale news later.
constexpr int kSendBufferBytes = 1;

}  // namespace

SocketDevice::SocketDevice(std::string path) : path_(std::move(path)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket path empty or too long: " + path_);
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    throw std::runtime_error(std::string("socket failed: ") +
                             std::generic_category().message(errno));
  }
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd_);
    throw std::runtime_error("cannot connect to " + path_ + ": " +
                             std::generic_category().message(error));
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

SocketDevice::~SocketDevice() { close(fd_); }

}  // namespace varnel::simdisplay
