// The display itself: its clock, its pty or socket, its links and its line, driven by one poll loop
// that sleeps until the next change of the display's second or the next thing due.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "device_clock.h"
#include "device_links.h"
#include "display_end.h"
#include "options.h"
#include "output_queue.h"
#include "packet_gatherer.h"
#include "set_clock_log.h"

namespace varnel::simdisplay {

class Simulator {
 public:
  explicit Simulator(const Options& options);

  // Runs until `stop` becomes non-zero; the loop waits with the signals of `wait_mask`
  // unblocked, so a signal can only arrive while it waits. Returns the exit status.
  int Run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

 private:
  bool Appear(bool at_start);
  void Vanish(Instant now);
  void FollowSchedule(Instant now);
  void SendWhatIsDue(Instant now);
  // Reads what the program sent; false once the far end has closed the line.
  bool ReadLine();
  void Obey(const GatheredPacket& packet);
  void Report(std::int64_t steady_ns);
  void WatchClients();
  bool Flooding() const;
  std::optional<std::int64_t> NextDeadline(std::int64_t steady_ns) const;
  // Tells what happens, with --verbose.
  void Say(const std::string& what) const;

  Options options_;
  std::mt19937_64 random_;
  DeviceClock clock_;
  std::int64_t last_second_ = 0;
  DeviceLinks links_;
  std::unique_ptr<DisplayEnd> device_;
  bool client_present_ = false;
  bool line_full_ = false;
  OutputQueue output_;
  PacketGatherer gatherer_;
  std::unique_ptr<SetClockLog> log_;
  std::optional<std::int64_t> vanish_at_;
  std::optional<std::int64_t> come_back_at_;
};

}  // namespace varnel::simdisplay
