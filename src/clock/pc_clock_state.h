// What the system says of the PC's own clock: whether something keeps it synchronised, and how
// far off it may be. A display can be no better than the PC that sets it.
#pragma once

#include <optional>
#include <string>

namespace varnel {

struct PcClockState {
  enum class Sync { kSynchronised, kUnsynchronised, kUnknown };
  Sync sync = Sync::kUnknown;
  std::optional<double> estimated_error_s;  // where the system keeps an estimate
  std::optional<double> maximum_error_s;
  std::string source;       // where this came from, in a few words
  std::string unknown_why;  // kUnknown because the system refused to say (a sandbox): its words
};

PcClockState ReadPcClockState();

}  // namespace varnel
