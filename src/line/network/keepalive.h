// How soon a connection whose far end has vanished without a word (a device server that lost
// power or its cable) is found dead. The systems' defaults leave such a connection open for two
// hours; a display line is worth a probe after half a minute of quiet.
#pragma once

#include <chrono>

namespace varnel {

inline constexpr std::chrono::seconds kKeepaliveIdle{30};
inline constexpr std::chrono::seconds kKeepaliveInterval{10};
inline constexpr int kKeepaliveProbes = 3;
// Bytes we sent that stay unacknowledged this long end the connection too (Linux): a server that
// stops reading while its host still answers probes is no server either.
inline constexpr std::chrono::seconds kUnacknowledgedLimit =
    kKeepaliveIdle + kKeepaliveInterval * kKeepaliveProbes;

}  // namespace varnel
