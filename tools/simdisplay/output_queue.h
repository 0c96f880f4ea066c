// The bytes the display has yet to send, and how they go out: all at once, or (split) in small
// random pieces with small random pauses between them, as a slow or choppy line delivers them.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace varnel::simdisplay {

class OutputQueue {
 public:
  // A display does not wait for a PC that does not read: once this much is pending, new output
  // is dropped. Whatever is appended to a queue below it is kept whole, however long.
  static constexpr std::size_t kMaxPending = 4096;
  static constexpr std::size_t kMaxPiece = 8;
  static constexpr std::int64_t kMaxPauseNs = 20'000'000;

  enum class WriteResult { kWrote, kWouldBlock, kFailed };

  // `byte_ns`: the time one byte takes on the line, which the next piece waits for after each
  // piece (0: no wait).
  OutputQueue(bool split, std::int64_t byte_ns, std::mt19937_64& random);

  void Append(const std::string& bytes);
  void Clear();
  bool Empty() const { return pending_.empty(); }
  // When the next piece may go (steady ns), or nothing when there is nothing to send.
  std::optional<std::int64_t> NextWriteAt() const;
  // Writes the next piece to `fd` (non-blocking); errno tells why it failed.
  WriteResult WriteTo(int fd, std::int64_t steady_ns);

 private:
  bool split_;
  std::int64_t byte_ns_;
  std::mt19937_64& random_;
  std::string pending_;
  std::int64_t next_write_at_ = 0;
};

// `count` random bytes below 128: printable characters and control bytes alike.
std::string NoiseBytes(std::size_t count, std::mt19937_64& random);

}  // namespace varnel::simdisplay
