// The texts of the common connection failures, the same on every system; the rest keep the
// system's own message.
#pragma once

namespace varnel {

enum class SocketFault {
  kRefused,
  kTimedOut,
  kHostUnreachable,
  kNetworkUnreachable,
  kReset,
  kUnknownHost,
};

inline const char* SocketFaultText(SocketFault fault) {
  switch (fault) {
    case SocketFault::kRefused:
      return "connection refused (is the server running, and is this its port?)";
    case SocketFault::kTimedOut:
      return "no answer from the server (timed out)";
    case SocketFault::kHostUnreachable:
      return "host unreachable";
    case SocketFault::kNetworkUnreachable:
      return "network unreachable";
    case SocketFault::kReset:
      return "connection reset by the server";
    case SocketFault::kUnknownHost:
      return "unknown host";
  }
  return "connection failed";
}

}  // namespace varnel
