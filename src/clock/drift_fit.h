// A display's drift: the least-squares slope of its offset over the PC's time, in parts per
// million (positive: the display runs fast). Kept as running sums, so a watch that runs for
// months holds no list of reports.
#pragma once

#include <cstdint>
#include <optional>

namespace varnel {

class DriftFit {
 public:
  // One report: the PC's time of its arrival and its offset, both in nanoseconds.
  void Add(std::int64_t pc_ns, std::int64_t offset_ns);
  void Clear() { *this = DriftFit(); }

  int Count() const { return count_; }
  // From the first report to the last, in seconds.
  double SpanSeconds() const { return span_s_; }
  // Nothing until two reports at different times are in.
  std::optional<double> Ppm() const;

 private:
  // Welford's running means and co-moments, over seconds since the first report: free of the
  // cancellation that plain sums of squares of epoch nanoseconds would suffer.
  int count_ = 0;
  std::int64_t first_pc_ns_ = 0;
  double span_s_ = 0;
  double mean_t_ = 0;
  double mean_offset_ = 0;
  double co_moment_ = 0;
  double t_moment_ = 0;
};

}  // namespace varnel
