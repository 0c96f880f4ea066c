// set PORT: the window's Update from the command line, then a look at what the display says.
#include <chrono>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/port_opening.h"
#include "cli/readings.h"
#include "clock/clock_packet.h"
#include "clock/local_clock_text.h"
#include "host/stop_signals.h"
#include "line/report_listener.h"
#include "serial/serial_error.h"
#include "serial/write_timeout.h"

namespace varnel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The display reports at its next change of second, about a second after the set.
constexpr auto kVerifyWindow = std::chrono::seconds(3);
// A display may answer a set-clock packet at once, in the middle of its new second; only a
// report at a change of second times the display, so the answer is passed over.
// Within this of the PC clock the display has taken the time.
constexpr std::int64_t kTakenNs = 500'000'000;
constexpr auto kWriteTimeout = WriteTimeoutFor(kSetClockPacketBytes);

void PrintOutcome(const SetOptions& options, const PcClockState& pc, CivilNanos sent,
                  const std::optional<ReportOffset>& report, const char* verdict,
                  const std::string& verdict_text, bool json) {
  const PcClockZone zone = CommandZone(options.utc, options.zone);
  if (json) {
    PrintJson({{"command", "set"},
               {"port", options.port},
               {"zone", ZoneName(zone)},
               {"sent_time", DisplayTimeText(sent)},
               {"sent_at", PcTimeText(sent)},
               {"report", report ? ReportJson(*report) : nlohmann::json()},
               {"offset_method", kOffsetMethod},
               {"pc_clock", PcClockJson(pc)},
               {"verdict", verdict}});
    return;
  }
  std::cout << options.port << ": set to " << DisplayTimeText(sent) << " (" << ZoneName(zone)
            << " time), sent at " << PcTimeText(sent) << '\n';
  if (report) {
    std::cout << "display     " << DisplayTimeText(report->display) << '\n'
              << "PC at \"*\"   " << PcTimeText(report->pc_at_star) << '\n'
              << "offset      " << OffsetText(report->offset_ns) << " (" << kOffsetMethod << ")\n";
  }
  std::cout << "PC clock    " << PcClockText(pc) << '\n'
            << "verdict     " << verdict_text << std::endl;
}

// The time went out and no report will be looked at: by request, or because the program was
// stopped after sending.
void PrintSentOnly(const SetOptions& options, const PcClockState& pc, CivilNanos sent, bool stopped,
                   CommandContext& context) {
  PrintOutcome(options, pc, sent, std::nullopt, "sent",
               stopped ? "sent, not verified (stopped)" : "sent, not verified (--no-verify)",
               context.json);
  context.exit_code = stopped ? host::kExitInterrupted : host::kExitOk;
}

// The JSON of a set that came to no verdict.
void PrintFailure(const SetOptions& options, const CommandContext& context,
                  const std::string& message) {
  if (context.json) {
    PrintJson({{"command", "set"},
               {"port", options.port},
               {"verdict", "failed"},
               {"exit_code", context.exit_code},
               {"message", message}});
  }
}

// Nothing more will be printed: tells why on standard error and, for programs, in JSON too.
void Fail(const SetOptions& options, CommandContext& context, int code,
          const std::string& message) {
  Complain(options.port, message);
  context.exit_code = code;
  PrintFailure(options, context, message);
}

// The time that went out: when, as the PC's clock and the display's zone tell it.
struct Sent {
  PcInstant at;
  CivilNanos civil = 0;
  Clock::time_point steady;
};

// The window's timing rule: the time read just after the PC clock's change of second, sent at
// once. Nothing when it did not go out (said already).
std::optional<Sent> SendAtNextSecond(const SetOptions& options, ClockLine& line,
                                     const host::StopSignals& stop, PcClockZone zone,
                                     CommandContext& context) {
  // A fresh process meets the code and memory of forming a packet for the first time; done
  // first after the change of second, that cost delayed the packet by up to a millisecond.
  static_cast<void>(BuildClockPacket(ClockText(PcCivilAt(PcClockNow(), zone))));
  WaitForNextSecond();
  if (stop.Requested()) {
    Fail(options, context, host::kExitInterrupted,
         "stopped before the time was sent: nothing sent");
    return std::nullopt;
  }
  Sent sent;
  sent.at = PcClockNow();
  sent.civil = PcCivilAt(sent.at, zone);
  const std::string packet = BuildClockPacket(ClockText(sent.civil));
  sent.steady = Clock::now();
  const int written = line.Write(packet.data(), static_cast<int>(packet.size()), kWriteTimeout);
  if (written < static_cast<int>(packet.size())) {
    Fail(options, context, host::kExitLineFailed,
         "only " + std::to_string(written) + " of " + std::to_string(packet.size()) +
             " bytes went out in time");
    return std::nullopt;
  }
  return sent;
}

// Listens for the display's first report at a change of second after the set, and tells the
// verdict.
void Verify(const SetOptions& options, ClockLine& line, const PcClockState& pc, const Sent& sent,
            PcClockZone zone, CommandContext& context) {
  ReportListener listener(line, zone);
  const auto deadline = sent.steady + kVerifyWindow;
  for (;;) {
    HeardReport heard;
    switch (listener.Next(deadline, &heard)) {
      case Heard::kReport:
        break;
      case Heard::kTimedOut:
        PrintOutcome(options, pc, sent.civil, std::nullopt, "no report",
                     "no report from the display within 3 s: the time was sent, not verified",
                     context.json);
        context.exit_code = host::kExitNoReport;
        return;
      case Heard::kInterrupted:
        PrintSentOnly(options, pc, sent.civil, true, context);
        return;
      case Heard::kGone:
        Fail(options, context, host::kExitLineFailed,
             "the line has gone (unplugged?) after the time was sent");
        return;
    }
    if (heard.gathered.star_at - sent.at < kAnswerGuard) {
      continue;
    }
    const std::optional<ReportOffset> report = heard.offset;
    const bool taken = report->offset_ns > -kTakenNs && report->offset_ns < kTakenNs;
    PrintOutcome(
        options, pc, sent.civil, report, taken ? "ok" : "off",
        taken ? "OK: the display took the time" : "FAILED: the display is still off after setting",
        context.json);
    context.exit_code = taken ? host::kExitOk : host::kExitNotTaken;
    return;
  }
}

}  // namespace

void RunSet(const SetOptions& options, CommandContext& context) {
  const std::optional<LineAddress> address =
      AddressOrComplain(options.port, context, host::kExitUsage);
  if (!address) {
    PrintFailure(options, context, host::ExitCodeMeaning(context.exit_code));
    return;
  }
  const PcClockState pc = ReadPcClockState();
  if (pc.sync != PcClockState::Sync::kSynchronised) {
    if (options.require_synced) {
      Fail(options, context, host::kExitNotSynced,
           "the PC clock is " + PcClockText(pc) + "; nothing sent");
      return;
    }
    std::cerr << "varnel-clock: warning: the PC clock is " << PcClockText(pc) << std::endl;
  }
  const std::unique_ptr<ClockLine> line = OpenOrComplain(*address, context, host::kExitCannotOpen);
  if (!line) {
    PrintFailure(options, context, host::ExitCodeMeaning(context.exit_code));
    return;
  }
  ClockLine& open_line = *line;
  const host::StopSignals stop([&open_line] { open_line.Interrupt(); });
  const PcClockZone zone = CommandZone(options.utc, options.zone);
  try {
    const std::optional<Sent> sent = SendAtNextSecond(options, *line, stop, zone, context);
    if (!sent) {
      return;
    }
    if (options.no_verify || stop.Requested()) {
      PrintSentOnly(options, pc, sent->civil, stop.Requested(), context);
      return;
    }
    Verify(options, *line, pc, *sent, zone, context);
  } catch (const LineError& error) {
    Fail(options, context, host::kExitLineFailed, error.what());
  }
}

}  // namespace varnel::cli
