// TCP on Linux: a non-blocking socket watched with poll(), an eventfd to wake a waiting reader.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "clock/deadline_ms.h"
#include "line/network/keepalive.h"
#include "line/network/network_socket.h"
#include "line/network/socket_fault.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

// Maps the five common connection errors to the shared texts that the Winsock side also uses, so
// both systems report them in the same words; any other number keeps the system's own message from
// std::system_category.
std::string ErrnoText(int error_number) {
  switch (error_number) {
    case ECONNREFUSED:
      return SocketFaultText(SocketFault::kRefused);
    case ETIMEDOUT:
      return SocketFaultText(SocketFault::kTimedOut);
    case EHOSTUNREACH:
      return SocketFaultText(SocketFault::kHostUnreachable);
    case ENETUNREACH:
      return SocketFaultText(SocketFault::kNetworkUnreachable);
    case ECONNRESET:
      return SocketFaultText(SocketFault::kReset);
    default:
      return std::system_category().message(error_number);
  }
}

// Owns one file descriptor and closes it when destroyed if it is not negative; a move leaves the
// source at -1, so only one owner ever closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Pairs the TCP socket with an eventfd: Interrupt writes to the eventfd, and Receive and Connect
// poll both descriptors, so another thread can end their wait. A failed eventfd throws with the
// errno text.
class PosixSocket final : public NetworkSocket {
 public:
  PosixSocket(Descriptor socket)
      : socket_(std::move(socket)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_.Get() < 0) {
      throw NetworkLineError(ErrnoText(errno));
    }
  }

  // Loops until every byte is sent, the deadline passes or a hard error throws; returns how many
  // went, which may be fewer than count. MSG_NOSIGNAL turns a closed peer into an error return
  // instead of SIGPIPE.
  int Send(const void* data, int count, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    const auto* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < count) {
      const ssize_t n =
          send(socket_.Get(), bytes + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // EAGAIN or EWOULDBLOCK means the send buffer is full and is worth a wait; any other error
      // ends the connection.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        throw NetworkLineError("connection lost: " + ErrnoText(errno));
      }
      // A timeout of zero or less returns at once with whatever fit.
      if (timeout.count() <= 0 || Clock::now() >= deadline) {
        break;
      }
      pollfd room{socket_.Get(), POLLOUT, 0};
      // The poll result is not checked: the loop simply tries send again and rechecks the
      // deadline.
      poll(&room, 1, MillisecondsUntil(deadline));
    }
    return sent;
  }

  ReadResult Receive(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    // Without a timeout, recv comes first; if it would block, control falls to the poll below with
    // a zero wait, which still notices a pending interrupt.
    if (timeout.count() <= 0) {
      // A caller that waits on the socket itself reads when it is ready: no poll before.
      const ssize_t n = recv(socket_.Get(), buffer, static_cast<std::size_t>(capacity), 0);
      if (n > 0) {
        return {ReadStatus::kData, static_cast<int>(n)};
      }
      if (n == 0) {
        return {ReadStatus::kGone, 0};
      }
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      pollfd watched[2] = {{wake_.Get(), POLLIN, 0}, {socket_.Get(), POLLIN, 0}};
      // Example: timeout 0 gives deadline = now, so one poll with 0 ms, then the check below
      // returns kTimedOut.
      const int ready = poll(watched, 2, timeout.count() <= 0 ? 0 : MillisecondsUntil(deadline));
      if (ready < 0 && errno != EINTR) {
        throw NetworkLineError(ErrnoText(errno));
      }
      // The wake is checked before data, so a pending interrupt wins over ready bytes; reading the
      // 8-byte counter resets it, so the next Receive waits again.
      if (watched[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(wake_.Get(), &count, sizeof count);
        return {ReadStatus::kInterrupted, 0};
      }
      if (watched[1].revents != 0) {
        const ssize_t n = recv(socket_.Get(), buffer, static_cast<std::size_t>(capacity), 0);
        if (n > 0) {
          return {ReadStatus::kData, static_cast<int>(n)};
        }
        // EAGAIN, EWOULDBLOCK and EINTR go round the loop again; an orderly close (0) or any other
        // error reports the line as gone.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          return {ReadStatus::kGone, 0};
        }
      }
      if (Clock::now() >= deadline) {
        return {ReadStatus::kTimedOut, 0};
      }
    }
  }

  int WaitHandle() const override { return socket_.Get(); }

  // Connects, waiting until `deadline` or an Interrupt; the error number, ETIMEDOUT at the
  // deadline, ECANCELED when interrupted.
  int Connect(const sockaddr* address, socklen_t size, Clock::time_point deadline) {
    if (connect(socket_.Get(), address, size) == 0) {
      return 0;
    }
    // A non-blocking connect normally answers EINPROGRESS; anything else is the final outcome.
    if (errno != EINPROGRESS) {
      return errno;
    }
    for (;;) {
      pollfd watched[2] = {{wake_.Get(), POLLIN, 0}, {socket_.Get(), POLLOUT, 0}};
      const int ready = poll(watched, 2, MillisecondsUntil(deadline));
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      // The wake is looked at first, so an interrupt that arrives as the connect completes counts
      // as a cancel.
      if (watched[0].revents != 0) {
        return ECANCELED;
      }
      if (ready <= 0) {
        return ETIMEDOUT;
      }
      int error = 0;
      socklen_t error_size = sizeof error;
      // Once writable, SO_ERROR holds the connect's result: 0 on success, otherwise the error
      // number, such as ECONNREFUSED.
      getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &error_size);
      return error;
    }
  }

  // The kernel's own sample of the handshake, which leaves out how late this thread woke up (on
  // a busy machine far longer than the network).
  std::optional<std::chrono::nanoseconds> HandshakeSample() const {
    // tcpi_rtt is in microseconds; zero is taken as no sample, and the caller then falls back to
    // its own measured time.
    tcp_info info{};
    socklen_t info_size = sizeof info;
    if (getsockopt(socket_.Get(), IPPROTO_TCP, TCP_INFO, &info, &info_size) == 0 &&
        info.tcpi_rtt > 0) {
      return std::chrono::microseconds(info.tcpi_rtt);
    }
    return std::nullopt;
  }

  // Each call adds 1 to the eventfd counter; a single read in Receive clears any number of
  // interrupts.
  void Interrupt() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
  }

 private:
  Descriptor socket_;
  Descriptor wake_;
};

// The setsockopt results are ignored, so an option the kernel rejects leaves its default.
// TCP_USER_TIMEOUT takes milliseconds, hence the conversion of the unacknowledged limit.
void KeepProbing(int socket) {
  const int on = 1;
  const int idle = static_cast<int>(kKeepaliveIdle.count());
  const int interval = static_cast<int>(kKeepaliveInterval.count());
  const int probes = kKeepaliveProbes;
  const auto unacknowledged_ms = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kUnacknowledgedLimit).count());
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged_ms, sizeof unacknowledged_ms);
}

// Lets a unique_ptr free the getaddrinfo list on every exit, throws included.
struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

// Tries each resolved address in turn under one shared deadline and returns the first that
// connects. If none does, it throws the last address's error text.
Connection ConnectSocket(const std::string& host, int port, std::chrono::milliseconds timeout,
                         OpenCancel* cancel) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is given as digits, so no service-name lookup is done.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int looked_up = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked_up != 0) {
    const std::string why = looked_up == EAI_NONAME ? SocketFaultText(SocketFault::kUnknownHost)
                                                    : gai_strerror(looked_up);
    throw NetworkLineError(why + " (" + host + ")");
  }
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);

  const auto deadline = Clock::now() + timeout;
  std::string failure = SocketFaultText(SocketFault::kTimedOut);
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Descriptor descriptor(
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (descriptor.Get() < 0) {
      failure = ErrnoText(errno);
      continue;
    }
    const int on = 1;
    // TCP_NODELAY sends small writes at once instead of holding them to merge with later ones.
    setsockopt(descriptor.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    KeepProbing(descriptor.Get());
    // The socket object exists before connect so the cancel watch has something to interrupt.
    auto socket = std::make_unique<PosixSocket>(std::move(descriptor));
    const auto started = Clock::now();
    int error = 0;
    {
      // The watch lives only for the connect; it is gone before the result is handled.
      const auto watch = WatchIfGiven(cancel, [&socket] { socket->Interrupt(); });
      error = socket->Connect(a->ai_addr, a->ai_addrlen, deadline);
    }
    // A cancel throws at once; the remaining addresses are not tried.
    if (error == ECANCELED) {
      throw NetworkLineError(kOpenCancelledText);
    }
    if (error == 0) {
      Connection connection;
      const std::chrono::nanoseconds seen = Clock::now() - started;
      connection.handshake = socket->HandshakeSample().value_or(seen);
      connection.socket = std::move(socket);
      return connection;
    }
    failure = ErrnoText(error);
    // Example: with a 3000 ms timeout and a first address that uses all 3000 ms, it ends with
    // ETIMEDOUT and the loop stops without trying the rest.
    if (Clock::now() >= deadline) {
      break;
    }
  }
  throw NetworkLineError(failure);
}

}  // namespace varnel
