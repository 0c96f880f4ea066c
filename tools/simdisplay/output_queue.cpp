/*
 * Pending bytes are held in one string and sent from its front. WriteTo writes all of them, or
 * with split a random piece of 1 to kMaxPiece bytes. It then sets the earliest next write from the
 * count written and the per-byte time, plus a random pause when split.
 */
#include "output_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnel::simdisplay {

OutputQueue::OutputQueue(bool split, std::int64_t byte_ns, std::mt19937_64& random)
    : split_(split), byte_ns_(byte_ns), random_(random) {}

void OutputQueue::Append(const std::string& bytes) {
  // Measured before the append: a burst longer than the limit would otherwise never go out.
  if (pending_.size() < kMaxPending) {
    pending_ += bytes;
  }
}

void OutputQueue::Clear() { pending_.clear(); }

std::optional<std::int64_t> OutputQueue::NextWriteAt() const {
  if (pending_.empty()) {
    return std::nullopt;
  }
  return next_write_at_;
}

OutputQueue::WriteResult OutputQueue::WriteTo(int fd, std::int64_t steady_ns) {
  std::size_t piece = pending_.size();
  if (split_) {
    piece = std::min(piece, std::uniform_int_distribution<std::size_t>(1, kMaxPiece)(random_));
  }
  const ssize_t written = write(fd, pending_.data(), piece);
  if (written < 0) {
    // EAGAIN and EINTR only delay the bytes, which stay queued; for any other error errno is left
    // for the caller.
    return errno == EAGAIN || errno == EINTR ? WriteResult::kWouldBlock : WriteResult::kFailed;
  }
  pending_.erase(0, static_cast<std::size_t>(written));
  // For example, 3 bytes written with byte_ns 1000000 make the next write wait 3 ms.
  next_write_at_ = steady_ns + written * byte_ns_;
  if (split_) {
    next_write_at_ += std::uniform_int_distribution<std::int64_t>(0, kMaxPauseNs)(random_);
  }
  return WriteResult::kWrote;
}

std::string NoiseBytes(std::size_t count, std::mt19937_64& random) {
  std::uniform_int_distribution<int> byte(0, 127);
  std::string noise;
  noise.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    noise.push_back(static_cast<char>(byte(random)));
  }
  return noise;
}

}  // namespace varnel::simdisplay
