// A connected TCP stream with the time-outs and the interrupt a ClockLine needs. Each system has
// its own file (socket_posix.cpp, socket_win32.cpp); this header includes no system header.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "line/clock_line.h"
#include "line/open_cancel.h"

namespace varnel {

class NetworkSocket {
 public:
  virtual ~NetworkSocket() = default;

  // Sends up to `count` bytes, waiting at most `timeout` for room (zero: never waits); returns
  // how many went. Throws NetworkLineError when the connection has failed.
  virtual int Send(const void* data, int count, std::chrono::milliseconds timeout) = 0;

  // As ClockLine::Read: kGone once the peer has closed or reset the connection.
  virtual ReadResult Receive(void* buffer, int capacity, std::chrono::milliseconds timeout) = 0;

  // As ClockLine::WaitHandle.
  virtual int WaitHandle() const { return -1; }

  // Any thread: the Receive in progress, or the next one, returns kInterrupted.
  virtual void Interrupt() = 0;
};

struct Connection {
  std::unique_ptr<NetworkSocket> socket{};
  // One network round trip, from the TCP handshake: the kernel's sample where the system gives
  // it (Linux), else the time from the connect request to the server's answer as this thread
  // saw it (an upper bound: it includes the thread's wake-up).
  std::chrono::nanoseconds handshake{0};
};

// Connects to `host` (a name, an IPv4 or an IPv6 address) on `port`, trying each address the
// name has until one answers or `timeout` has passed. Nagle's delay is off, so a packet leaves
// as soon as it is sent. Throws NetworkLineError ("connection refused ..."; the caller names
// the address), also when `cancel` gives the connect up (the name's lookup is not given up: it
// ends within the resolver's own time-out).
Connection ConnectSocket(const std::string& host, int port, std::chrono::milliseconds timeout,
                         OpenCancel* cancel = nullptr);

}  // namespace varnel
