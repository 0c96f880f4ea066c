// When a line that is away is tried again, which each kind of line decides for itself:
//   - a serial port of this PC: at a fixed short pause the caller gives (a failed open costs
//     next to nothing, and a display plugged in again is set within about a second);
//   - a device server on the network: after a pause that doubles from 1 s up to 60 s, drawn at
//     random below that ceiling ("full jitter"), so that hundreds of displays behind servers
//     that come back together do not reconnect in the same millisecond; the first open of each
//     is put off by a random part of two seconds for the same reason. A network display that
//     has sent nothing for 20 s is taken as gone, though it should report every second: the
//     connection may be open on this side only (a server that lost power or its cable).
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "line/clock_line.h"
#include "line/network/reconnect_backoff.h"

namespace varnel {

class ReopenSchedule {
 public:
  // `port` as the user wrote it; `fixed_pause` for the lines that do not back off. `seed` makes
  // the random pauses of one schedule differ from another's.
  ReopenSchedule(const std::string& port, std::chrono::milliseconds fixed_pause,
                 std::uint64_t seed);

  // How long the first open waits.
  std::chrono::milliseconds FirstOpenDelay();
  // The pause after a failed open or a lost line.
  std::chrono::milliseconds NextPause();
  // The line proved itself (it carried the display's bytes): the pauses start over.
  void Proved() { backoff_.Reset(); }
  // How long the display may stay silent before its line counts as gone; zero: for ever.
  std::chrono::seconds SilenceLimit() const;

 private:
  std::chrono::milliseconds Below(std::chrono::milliseconds ceiling);

  bool network_ = false;
  std::chrono::milliseconds fixed_pause_;
  ReconnectBackoff backoff_;
  std::mt19937_64 random_;
};

}  // namespace varnel
