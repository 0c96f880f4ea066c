// Gathers a display's reports from the bytes of its line, by the window's receive rules: a "*"
// starts a packet (and throws away an unfinished one), bytes of 32 and above are appended, a
// carriage return ends the packet and has it judged, other bytes below 32 are ignored. Unlike
// the window it keeps no text after the carriage return, so a repeated carriage return does not
// report the same packet twice; it accepts exactly the packets the window accepts.
// Each report is timed by the arrival of its "*", the moment a display's change of second marks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"

namespace varnel {

// A display answers a set-clock packet with a report at once. A report whose "*" arrives within
// this of the packet's answers it and tells nothing of the display's own change of second.
inline constexpr std::chrono::milliseconds kAnswerGuard{500};

// The marks of the receive rules, which the window's own gathering shares.
inline constexpr char kStartMark = '*';
inline constexpr char kCarriageReturn = 13;
inline constexpr unsigned char kFirstPrintable = 32;

struct GatheredReport {
  std::string target_clock_text;  // "DD/MM/20YY,hh:mm:ss"
  PcInstant star_at;              // when the piece holding the "*" arrived
};

class ReportGatherer {
 public:
  // Longer texts cannot be packets; dropping them bounds the buffer on a line without carriage
  // returns.
  static constexpr std::size_t kMaxText = 64;

  // `bytes` arrived together at `at`. Accepted reports are appended to `reports`.
  void Feed(const char* bytes, int count, PcInstant at, std::vector<GatheredReport>& reports);

  // Packets from "*" to carriage return that were refused, and those cut short by a new "*".
  std::int64_t Refused() const { return refused_; }
  // Printable bytes outside any packet.
  std::int64_t NoiseBytes() const { return noise_bytes_; }

 private:
  bool gathering_ = false;
  std::string text_;
  PcInstant star_at_;
  std::int64_t refused_ = 0;
  std::int64_t noise_bytes_ = 0;
};

}  // namespace varnel
