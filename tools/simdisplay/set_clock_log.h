// The event log for tests and benchmarks: one line per set-clock packet the display obeyed,
//   <realtime ns of the "*"> <realtime ns of the last byte> <packet> <PC clock at the "*">
// e.g. "1709647630000123456 1709647630002345678 *1:00=050324,140710# 050324,140710".
// The last byte is the line feed after the carriage return when one follows at once, otherwise
// the carriage return; so a line waits for the next byte, or for a short while.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "packet_gatherer.h"

namespace varnel::simdisplay {

std::string SetClockLogLine(std::int64_t first_realtime_ns, std::int64_t last_realtime_ns,
                            const std::string& packet_text);

class SetClockLog {
 public:
  // How long a line waits for a line feed after its carriage return.
  static constexpr std::int64_t kLineFeedWaitNs = 100'000'000;

  // Opens (and empties) `path`; throws std::runtime_error when it cannot.
  explicit SetClockLog(const std::string& path);
  ~SetClockLog();
  SetClockLog(const SetClockLog&) = delete;
  SetClockLog& operator=(const SetClockLog&) = delete;

  void Obeyed(const GatheredPacket& packet);
  // Every received byte, before it is gathered.
  void Received(char byte, Instant at);
  // The steady instant at which a waiting line is written anyway.
  std::optional<std::int64_t> Deadline() const;
  void Expire(std::int64_t steady_ns);
  void Flush();

 private:
  void Write(std::int64_t last_realtime_ns);

  std::FILE* file_ = nullptr;
  std::optional<GatheredPacket> waiting_;
};

}  // namespace varnel::simdisplay
