/*
 * Runs the simulated display. Run starts a DeviceClock at the local PC time plus the configured
 * offset and makes the device appear. It then loops: follow the vanish and come-back schedule,
 * queue and write the reports that are due, expire the log, and ppoll until input or the earliest
 * deadline from NextDeadline. Read bytes go to the log and then to the PacketGatherer, and each
 * complete packet is obeyed. Obeying sets the clock and queues a report at once. `last_second_`,
 * `line_full_` and `client_present_` carry state from one pass to the next.
 */
#include "simulator.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "clock/pc_wall_clock.h"
#include "display_packets.h"
#include "pty_device.h"
#include "socket_device.h"

namespace varnel::simdisplay {

namespace {

std::int64_t Nanos(const timespec& t) {
  // {2 s, 500 ns} becomes 2,000,000,500.
  return static_cast<std::int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

// Both clocks are read together, so one Instant can be matched against realtime log stamps and
// steady deadlines.
Instant Now() {
  timespec real{};
  timespec steady{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &steady);
  return Instant{Nanos(real), Nanos(steady)};
}

// Rounds to the nearest nanosecond: 1.5 gives 1,500,000,000.
std::int64_t SecondsToNanos(double seconds) { return std::llround(seconds * 1e9); }

// Longer than a loaded machine's usual wake-up delay; costs a fraction of a per cent of a CPU.
constexpr std::int64_t kEarlyWakeNs = 2'000'000;

std::vector<std::string> LinkPaths(const Options& options) {
  std::vector<std::string> paths = options.links;
  if (options.wine_com) {
    paths.push_back(WineComLinkPath(options.wineprefix, *options.wine_com));
  }
  return paths;
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // A backslash is escaped too, so a shown "\x" always means an escape: a line feed (10) shows
    // as "\x0a".
    if (b < 32 || b >= 127 || c == '\\') {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

void Complain(const std::string& what) {
  (void)std::fprintf(stderr, "varnel-simdisplay: %s\n", what.c_str());
}

}  // namespace

// The per-byte time is ten bit times, so 9600 baud gives llround(10e9 / 9600) = 1,041,667 ns; a
// baud of zero or less gives 0.
Simulator::Simulator(const Options& options)
    : options_(options),
      random_(options.seed.value_or(std::random_device()())),
      clock_(0, 0, options.drift_ppm),
      links_(LinkPaths(options)),
      output_(options.split,
              options.baud > 0 ? static_cast<std::int64_t>(std::llround(10e9 / options.baud)) : 0,
              random_) {}

void Simulator::Say(const std::string& what) const {
  if (options_.verbose) {
    Complain(what);
  }
}

int Simulator::Run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  const Instant start = Now();
  // The constructor's clock is only a placeholder; the real start is known only here.
  clock_ = DeviceClock(
      PcCivilAt(PcInstant(std::chrono::nanoseconds(start.realtime_ns)), PcClockZone::kLocal) +
          SecondsToNanos(options_.offset_seconds),
      start.steady_ns, options_.drift_ppm);
  // Starting from the current second means the first report goes out at the next second change,
  // not on the first pass.
  last_second_ = FloorDiv(clock_.TimeAt(start.steady_ns), kNanosPerSecond);
  if (!options_.log_path.empty()) {
    try {
      log_ = std::make_unique<SetClockLog>(options_.log_path);
    } catch (const std::exception& e) {
      Complain(e.what());
      return 1;
    }
  }
  // At start a link that cannot be made is fatal.
  if (!Appear(true)) {
    return 1;
  }
  if (options_.vanish_after_seconds) {
    vanish_at_ = start.steady_ns + SecondsToNanos(*options_.vanish_after_seconds);
  }
  Say("clock starts at " + ClockText(clock_.TimeAt(start.steady_ns)));

  while (stop == 0) {
    const Instant now = Now();
    FollowSchedule(now);
    if (device_) {
      SendWhatIsDue(now);
    }
    if (log_) {
      log_->Expire(now.steady_ns);
    }

    pollfd fds[2] = {{-1, 0, 0}, {-1, 0, 0}};
    if (device_) {
      // A flood refills as soon as the line takes more.
      const bool want_out = line_full_ || (Flooding() && output_.Empty());
      fds[0] = {device_->Fd(), static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0};
      // A socket end gives -1 here, which ppoll ignores.
      fds[1] = {device_->WatchFd(), POLLIN, 0};
    }
    timespec timeout{};
    timespec* wait = nullptr;
    // With no deadline, `wait` stays null and ppoll waits only for input or a signal.
    if (const auto deadline = NextDeadline(now.steady_ns)) {
      // Wake a little early and look again and again for the last stretch: a report that
      // leaves late by a scheduler's wake-up would make the display look further behind than it
      // is, and the offset it is there to show would be off by as much.
      const std::int64_t left =
          std::max<std::int64_t>(0, *deadline - Now().steady_ns - kEarlyWakeNs);
      timeout.tv_sec = static_cast<time_t>(left / kNanosPerSecond);
      timeout.tv_nsec = static_cast<long>(left % kNanosPerSecond);
      wait = &timeout;
    }
    // The wait mask is swapped in only for this call, so `stop` is checked between passes.
    if (ppoll(fds, 2, wait, &wait_mask) < 0) {
      continue;  // a signal: the loop condition decides
    }
    if ((fds[0].revents & POLLOUT) != 0) {
      line_full_ = false;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadLine()) {
      Say("the far end closed the line");
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      WatchClients();
    }
  }
  Say("stopping");
  if (log_) {
    log_->Flush();
  }
  links_.Remove();
  return 0;
}

bool Simulator::Appear(bool at_start) {
  try {
    if (options_.connect_path.empty()) {
      device_ = std::make_unique<PtyDevice>();
    } else {
      device_ = std::make_unique<SocketDevice>(options_.connect_path);
    }
  } catch (const std::exception& e) {
    Complain(e.what());
    return false;
  }
  std::string error;
  if (!links_.PointAt(device_->Path(), &error)) {
    Complain(error);
    links_.Remove();
    // On a later appearance the display serves without its links rather than stopping.
    if (at_start) {
      return false;
    }
  }
  client_present_ = device_->ClientPresent();
  // Whoever started the display learns the path from this line, so it goes out at once.
  (void)std::printf("%s\n", device_->Path().c_str());
  (void)std::fflush(stdout);
  Say("serving " + device_->Path());
  return true;
}

void Simulator::Vanish(Instant now) {
  Say("vanishing from " + device_->Path());
  links_.Remove();
  device_.reset();
  output_.Clear();
  line_full_ = false;
  // A fresh gatherer drops any half-received packet, so it cannot join bytes from the next
  // connection.
  gatherer_ = PacketGatherer();
  if (log_) {
    log_->Flush();
  }
  if (options_.come_back_after_seconds) {
    come_back_at_ = now.steady_ns + SecondsToNanos(*options_.come_back_after_seconds);
  }
}

void Simulator::FollowSchedule(Instant now) {
  if (vanish_at_ && now.steady_ns >= *vanish_at_) {
    vanish_at_.reset();
    Vanish(now);
  }
  if (come_back_at_ && now.steady_ns >= *come_back_at_) {
    come_back_at_.reset();
    Appear(false);
  }
}

void Simulator::SendWhatIsDue(Instant now) {
  // FloorDiv keeps times before the epoch in the lower second.
  const std::int64_t second = FloorDiv(clock_.TimeAt(now.steady_ns), kNanosPerSecond);
  if (second != last_second_) {
    Report(now.steady_ns);
  }
  if (Flooding() && output_.Empty()) {
    Report(now.steady_ns);
  }
  while (!line_full_ && !output_.Empty() && *output_.NextWriteAt() <= now.steady_ns) {
    switch (output_.WriteTo(device_->Fd(), now.steady_ns)) {
      case OutputQueue::WriteResult::kWrote:
        break;
      case OutputQueue::WriteResult::kWouldBlock:
        // A socket drops what it cannot take now; a pty keeps it and waits for POLLOUT.
        if (device_->LosesWhatIsNotTaken()) {
          output_.Clear();
        } else {
          line_full_ = true;
        }
        break;
      case OutputQueue::WriteResult::kFailed:
        Say("write failed: " + std::generic_category().message(errno));
        output_.Clear();
        break;
    }
  }
}

void Simulator::Report(std::int64_t steady_ns) {
  const CivilNanos time = clock_.TimeAt(steady_ns);
  // The second is advanced even with no client, so no backlog of reports builds up.
  last_second_ = FloorDiv(time, kNanosPerSecond);
  if (!client_present_) {
    return;
  }
  if (!options_.silent) {
    output_.Append(ReportPacket(time));
  }
  if (options_.noise_rate > 0) {
    // The number of noise bytes after each report follows a Poisson distribution with mean
    // `noise_rate`.
    std::poisson_distribution<std::size_t> count(options_.noise_rate);
    output_.Append(NoiseBytes(count(random_), random_));
  }
}

bool Simulator::ReadLine() {
  char bytes[1024];
  // The whole chunk gets one time stamp, taken before the read.
  const Instant at = Now();
  const ssize_t n = read(device_->Fd(), bytes, sizeof bytes);
  // On EAGAIN or EINTR, n is negative, so the loop below does nothing.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    return false;  // only a socket's far end can go; a pty's stays while the display holds it
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (log_) {
      // The log sees each byte before the gatherer, so a packet's own carriage return cannot count
      // as the byte that follows it.
      log_->Received(bytes[i], at);
    }
    if (auto packet = gatherer_.Feed(bytes[i], at)) {
      Obey(*packet);
    }
  }
  return true;
}

void Simulator::Obey(const GatheredPacket& packet) {
  const std::optional<CivilNanos> time = RequestedTime(packet.text);
  if (!time) {
    Say("ignored \"" + Printable(packet.text) + "\"");
    return;
  }
  // The set time applies from the steady instant of the packet's "*".
  clock_.Set(*time, packet.first_byte.steady_ns);
  Say("set to " + ClockText(*time) + " by \"" + packet.text + "\"");
  if (log_) {
    log_->Obeyed(packet);
  }
  // The confirming report is timed at the carriage return, not at the moment of reading.
  Report(packet.carriage_return.steady_ns);
}

void Simulator::WatchClients() {
  device_->ReadOpensAndCloses();
  const bool present = device_->ClientPresent();
  if (present != client_present_) {
    Say(present ? "a client opened the device" : "no client has the device open");
    if (!present) {
      // Anything queued for the departed client is dropped, so it is not sent to the next one.
      output_.Clear();
      line_full_ = false;
    }
    client_present_ = present;
  }
}

bool Simulator::Flooding() const {
  const bool something_to_send = !options_.silent || options_.noise_rate > 0;
  return options_.flood && something_to_send && client_present_;
}

std::optional<std::int64_t> Simulator::NextDeadline(std::int64_t steady_ns) const {
  std::optional<std::int64_t> deadline;
  const auto consider = [&deadline](std::optional<std::int64_t> at) {
    if (at && (!deadline || *at < *deadline)) {
      deadline = at;
    }
  };
  if (device_) {
    consider(clock_.NextChangeAfter(steady_ns));
    // A full line is woken by POLLOUT, so the queue's write time would only cause busy waking.
    if (!line_full_) {
      consider(output_.NextWriteAt());
    }
  }
  if (log_) {
    consider(log_->Deadline());
  }
  consider(vanish_at_);
  consider(come_back_at_);
  return deadline;
}

}  // namespace varnel::simdisplay
