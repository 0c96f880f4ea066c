#include "tick_stats.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace varnel::bench {

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr std::int64_t kLateNs = 500'000'000;

// "dd/mm/yyyy,hh:nn:ss" with any separators; -1 when the text is no clock text.
int TextSecondOfDay(const std::string& text) {
  if (text.size() != 19) {
    return -1;
  }
  const auto two = [&text](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  return two(11) * 3600 + two(14) * 60 + two(17);
}

double Ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

void TickStats::Add(const std::string& text, int second_of_day, std::int64_t nanosecond) {
  const int shown = TextSecondOfDay(text);
  if (shown < 0) {
    return;
  }
  if (last_second_ >= 0) {
    const int step = (shown - last_second_ + kSecondsPerDay) % kSecondsPerDay;
    if (step > 1) {
      skipped_ += step - 1;
    }
  }
  last_second_ = shown;
  const int late_seconds = (second_of_day - shown + kSecondsPerDay) % kSecondsPerDay;
  const std::int64_t delay = static_cast<std::int64_t>(late_seconds) * 1'000'000'000 + nanosecond;
  if (delay > kLateNs) {
    ++late_;
  }
  delays_ns_.push_back(delay);
}

std::string TickStats::Summary() const {
  if (delays_ns_.empty()) {
    return "no change of the field seen";
  }
  std::vector<std::int64_t> sorted = delays_ns_;
  std::sort(sorted.begin(), sorted.end());
  const double mean = Ms(std::accumulate(sorted.begin(), sorted.end(), std::int64_t{0})) /
                      static_cast<double>(sorted.size());
  const std::size_t p99 = std::min(sorted.size() - 1, sorted.size() * 99 / 100);
  char line[256];
  static_cast<void>(std::snprintf(
      line, sizeof line,
      "changes %zu, skipped seconds %d, late (>500 ms) %d; after the change of second: "
      "min %.2f ms, mean %.2f ms, p99 %.2f ms, max %.2f ms",
      sorted.size(), skipped_, late_, Ms(sorted.front()), mean, Ms(sorted[p99]),
      Ms(sorted.back())));
  return line;
}

}  // namespace varnel::bench
