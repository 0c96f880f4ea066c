#include "sync/drivers/blocking_read.h"

#include <exception>
#include <optional>

namespace varnel::sync {

namespace {

// Long enough to cost nothing, short enough that a silent network line is found dead in time.
constexpr std::chrono::seconds kReadWait{5};
constexpr int kReadChunk = 256;

}  // namespace

void ReadUntilGone(ClockLine& line, DisplayJudge& watch,
                   const std::function<bool(std::chrono::nanoseconds)>& pause) {
  char bytes[kReadChunk];
  for (;;) {
    ReadResult result;
    try {
      result = line.Read(bytes, kReadChunk, kReadWait);
    } catch (const std::exception& error) {
      watch.Failed(error.what());
      return;
    }
    if (result.status == ReadStatus::kInterrupted) {
      return;
    }
    const std::optional<std::chrono::nanoseconds> next =
        watch.Took(result, bytes, std::chrono::steady_clock::now());
    if (!next || (next->count() > 0 && !pause(*next))) {
      return;
    }
  }
}

}  // namespace varnel::sync
