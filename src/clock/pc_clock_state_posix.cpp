// Linux: the kernel's own view (adjtimex), kept up by chrony, ntpd or systemd-timesyncd.
#include <sys/timex.h>

#include <cerrno>
#include <cstring>

#include "clock/pc_clock_state.h"

namespace varnel {

PcClockState ReadPcClockState() {
  PcClockState state;
  state.source = "kernel (adjtimex)";
  timex tx{};
  const int result = adjtimex(&tx);
  if (result < 0) {
    // A sandbox that filters the call (systemd's SystemCallFilter=) says EPERM.
    state.unknown_why = std::string("adjtimex: ") + std::strerror(errno);
    return state;
  }
  // TIME_ERROR, or the unsynchronised flag, is what the kernel says when no one disciplines
  // the clock (or the discipline has lost its source).
  const bool unsynchronised = result == TIME_ERROR || (tx.status & STA_UNSYNC) != 0;
  state.sync =
      unsynchronised ? PcClockState::Sync::kUnsynchronised : PcClockState::Sync::kSynchronised;
  state.estimated_error_s = static_cast<double>(tx.esterror) * 1e-6;
  state.maximum_error_s = static_cast<double>(tx.maxerror) * 1e-6;
  return state;
}

}  // namespace varnel
