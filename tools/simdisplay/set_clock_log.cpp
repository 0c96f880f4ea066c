/*
 * Writes one log line per obeyed set-clock packet, once the packet's last byte is known. Obeyed
 * holds the packet in `waiting_`, first writing out any packet still held. The next received byte
 * then writes it: a line feed gives its own time, and any other byte gives the carriage return's
 * time. Expire writes it with the carriage return's time once the deadline passes, and Flush does
 * the same at once, so no packet is lost.
 */
#include "set_clock_log.h"

#include <stdexcept>

#include "clock/pc_wall_clock.h"

namespace varnel::simdisplay {

std::string SetClockLogLine(std::int64_t first_realtime_ns, std::int64_t last_realtime_ns,
                            const std::string& packet_text) {
  // The last field is the PC's local civil clock at the "*" instant, rendered the same way as the
  // packet's fields.
  return std::to_string(first_realtime_ns) + ' ' + std::to_string(last_realtime_ns) + ' ' +
         packet_text + ' ' +
         PacketFieldsText(PcCivilAt(PcInstant(std::chrono::nanoseconds(first_realtime_ns)),
                                    PcClockZone::kLocal)) +
         '\n';
}

SetClockLog::SetClockLog(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write the log " + path);
  }
}

SetClockLog::~SetClockLog() {
  Flush();
  std::fclose(file_);  // NOLINT(cert-err33-c): nothing left to report at the end
}

void SetClockLog::Obeyed(const GatheredPacket& packet) {
  Flush();
  waiting_ = packet;
}

void SetClockLog::Received(char byte, Instant at) {
  if (!waiting_) {
    return;
  }
  // Any byte other than a line feed shows that none followed at once.
  Write(byte == '\n' ? at.realtime_ns : waiting_->carriage_return.realtime_ns);
}

std::optional<std::int64_t> SetClockLog::Deadline() const {
  if (!waiting_) {
    return std::nullopt;
  }
  // A carriage return at steady 5,000,000,000 gives a deadline of 5,100,000,000.
  return waiting_->carriage_return.steady_ns + kLineFeedWaitNs;
}

void SetClockLog::Expire(std::int64_t steady_ns) {
  const std::optional<std::int64_t> deadline = Deadline();
  if (deadline && steady_ns >= *deadline) {
    Flush();
  }
}

void SetClockLog::Flush() {
  if (waiting_) {
    Write(waiting_->carriage_return.realtime_ns);
  }
}

void SetClockLog::Write(std::int64_t last_realtime_ns) {
  const std::string line =
      SetClockLogLine(waiting_->first_byte.realtime_ns, last_realtime_ns, waiting_->text);
  // The packet is cleared before writing, so a failed write is reported once and never repeated.
  waiting_.reset();
  // Flushed at once so that a benchmark can follow the file while the display runs.
  if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
    std::perror("varnel-simdisplay: writing the log");
  }
}

}  // namespace varnel::simdisplay
