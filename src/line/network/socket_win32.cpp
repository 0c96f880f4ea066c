// TCP on Windows: a non-blocking Winsock socket whose network events signal an event object;
// a second event wakes a waiting reader.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After the Winsock headers, whose types it uses.
#include <mstcpip.h>

#include <algorithm>
#include <memory>

#include "clock/deadline_ms.h"
#include "line/network/keepalive.h"
#include "line/network/network_socket.h"
#include "line/network/socket_fault.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

std::string SystemText(int code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message + " (Winsock error " + std::to_string(code) + ")";
}

std::string ErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return SocketFaultText(SocketFault::kRefused);
    case WSAETIMEDOUT:
      return SocketFaultText(SocketFault::kTimedOut);
    case WSAEHOSTUNREACH:
      return SocketFaultText(SocketFault::kHostUnreachable);
    case WSAENETUNREACH:
      return SocketFaultText(SocketFault::kNetworkUnreachable);
    case WSAECONNRESET:
      return SocketFaultText(SocketFault::kReset);
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
      return SocketFaultText(SocketFault::kUnknownHost);
    default:
      return SystemText(code);
  }
}

// Windows takes the idle time and the interval of the probes; how many it sends before giving
// up is its own (10 probes on most versions).
void KeepProbing(SOCKET socket) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kKeepaliveIdle).count());
  values.keepaliveinterval = static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kKeepaliveInterval).count());
  DWORD returned = 0;
  WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
           nullptr);
}

// Winsock counts its users; each socket holds one use for its lifetime.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data{};
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
      throw NetworkLineError("Winsock cannot start: " + SystemText(started));
    }
  }
  ~WinsockUse() { WSACleanup(); }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
};

class SocketHandle {
 public:
  explicit SocketHandle(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
  ~SocketHandle() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
    }
  }
  SocketHandle(SocketHandle&& other) noexcept : socket_(other.socket_) {
    other.socket_ = INVALID_SOCKET;
  }
  SocketHandle& operator=(SocketHandle&&) = delete;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  SOCKET Get() const { return socket_; }

 private:
  SOCKET socket_;
};

class EventHandle {
 public:
  explicit EventHandle(HANDLE event) : event_(event) {}
  ~EventHandle() {
    if (event_ != nullptr) {
      CloseHandle(event_);
    }
  }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  HANDLE Get() const { return event_; }

 private:
  HANDLE event_;
};

class Win32Socket final : public NetworkSocket {
 public:
  // Takes an unconnected socket; WSAEventSelect makes it non-blocking.
  explicit Win32Socket(SocketHandle socket)
      : socket_(std::move(socket)),
        network_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (network_.Get() == nullptr || wake_.Get() == nullptr ||
        WSAEventSelect(socket_.Get(), network_.Get(), FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) !=
            0) {
      throw NetworkLineError(SystemText(static_cast<int>(GetLastError())));
    }
  }

  ~Win32Socket() override {
    // The events are closed before the socket (members go in reverse order): detach first.
    WSAEventSelect(socket_.Get(), nullptr, 0);
  }
  Win32Socket(const Win32Socket&) = delete;
  Win32Socket& operator=(const Win32Socket&) = delete;

  int Send(const void* data, int count, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    const auto* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < count) {
      const int n = send(socket_.Get(), bytes + sent, count - sent, 0);
      if (n > 0) {
        sent += n;
        continue;
      }
      const int error = WSAGetLastError();
      if (n == SOCKET_ERROR && error != WSAEWOULDBLOCK) {
        throw NetworkLineError("connection lost: " + ErrorText(error));
      }
      if (timeout.count() <= 0 || Clock::now() >= deadline) {
        break;
      }
      // Room is signalled (FD_WRITE) only after a send has been refused, as just happened.
      WaitForNetwork(deadline, false);
    }
    return sent;
  }

  ReadResult Receive(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (WaitForSingleObject(wake_.Get(), 0) == WAIT_OBJECT_0) {
        ResetEvent(wake_.Get());
        return {ReadStatus::kInterrupted, 0};
      }
      // Each wait follows an attempt, so bytes that came before the event was last reset are
      // never left waiting for a signal that will not come again.
      const int n = recv(socket_.Get(), static_cast<char*>(buffer), capacity, 0);
      if (n > 0) {
        return {ReadStatus::kData, n};
      }
      if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
        return {ReadStatus::kGone, 0};
      }
      if (Clock::now() >= deadline || !WaitForNetwork(deadline, true)) {
        if (WaitForSingleObject(wake_.Get(), 0) == WAIT_OBJECT_0) {
          continue;
        }
        return {ReadStatus::kTimedOut, 0};
      }
    }
  }

  void Interrupt() override { SetEvent(wake_.Get()); }

  // Connects, waiting until `deadline` or an Interrupt; the Winsock error, WSAETIMEDOUT at the
  // deadline, WSAECANCELLED when interrupted. The outcome comes with FD_CONNECT, which (unlike
  // older Windows's WSAPoll) also reports a refused connection.
  int Connect(const sockaddr* address, int size, Clock::time_point deadline) {
    if (connect(socket_.Get(), address, size) == 0) {
      return 0;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      return error;
    }
    for (;;) {
      const HANDLE events[2] = {wake_.Get(), network_.Get()};
      const DWORD woke =
          WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(MillisecondsUntil(deadline)));
      if (woke == WAIT_OBJECT_0) {
        return WSAECANCELLED;
      }
      if (woke != WAIT_OBJECT_0 + 1) {
        return WSAETIMEDOUT;
      }
      WSANETWORKEVENTS happened{};
      WSAEnumNetworkEvents(socket_.Get(), network_.Get(), &happened);
      if ((happened.lNetworkEvents & FD_CONNECT) != 0) {
        return happened.iErrorCode[FD_CONNECT_BIT];
      }
    }
  }

 private:
  // Waits for a network event (or, for a reader, the wake-up, which stays set until a reader
  // takes it); false when the deadline passed first.
  bool WaitForNetwork(Clock::time_point deadline, bool wake_too) {
    const HANDLE events[2] = {network_.Get(), wake_.Get()};
    const DWORD woke = WaitForMultipleObjects(wake_too ? 2 : 1, events, FALSE,
                                              static_cast<DWORD>(MillisecondsUntil(deadline)));
    if (woke == WAIT_OBJECT_0) {
      WSANETWORKEVENTS happened{};
      WSAEnumNetworkEvents(socket_.Get(), network_.Get(), &happened);
    }
    return woke == WAIT_OBJECT_0 || woke == WAIT_OBJECT_0 + 1;
  }

  WinsockUse winsock_;  // closed last: the socket and its events go first
  SocketHandle socket_;
  EventHandle network_;
  EventHandle wake_;
};

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

Connection ConnectSocket(const std::string& host, int port, std::chrono::milliseconds timeout,
                         OpenCancel* cancel) {
  const WinsockUse winsock;  // for the lookup; each socket holds a use of its own
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int looked_up = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked_up != 0) {
    throw NetworkLineError(ErrorText(looked_up) + " (" + host + ")");
  }
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);

  const auto deadline = Clock::now() + timeout;
  std::string failure = SocketFaultText(SocketFault::kTimedOut);
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    SocketHandle handle(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (handle.Get() == INVALID_SOCKET) {
      failure = ErrorText(WSAGetLastError());
      continue;
    }
    const BOOL on = TRUE;
    setsockopt(handle.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
    KeepProbing(handle.Get());
    auto socket = std::make_unique<Win32Socket>(std::move(handle));
    const auto started = Clock::now();
    int error = 0;
    {
      const auto watch = WatchIfGiven(cancel, [&socket] { socket->Interrupt(); });
      error = socket->Connect(a->ai_addr, static_cast<int>(a->ai_addrlen), deadline);
    }
    if (error == WSAECANCELLED) {
      throw NetworkLineError(kOpenCancelledText);
    }
    if (error == 0) {
      Connection connection;
      connection.handshake = Clock::now() - started;
      connection.socket = std::move(socket);
      return connection;
    }
    failure = ErrorText(error);
    if (Clock::now() >= deadline) {
      break;
    }
  }
  throw NetworkLineError(failure);
}

}  // namespace varnel
