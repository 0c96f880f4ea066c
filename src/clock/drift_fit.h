// A display's drift: the least-squares slope of its offset over the PC's time, in parts per
// million (positive: the display runs fast). Kept as running sums, so a watch that runs for
// months holds no list of reports.
// A report held up on its way (a busy PC, a stalled driver) looks late, never early, and one
// such report can tilt a fit by many ppm; so once the fit has enough reports, a report that lies
// far below its line is left out. Several in a row mean the display's clock has stepped (it was
// set): the fit starts again from there.
#pragma once

#include <cstdint>
#include <optional>

namespace varnel {

class DriftFit {
 public:
  // One report: the PC's time of its arrival and its offset, both in nanoseconds. False when the
  // report was left out as held up.
  bool Add(std::int64_t pc_ns, std::int64_t offset_ns);
  void Clear() { *this = DriftFit(); }

  // Reports in the fit.
  int Count() const { return count_; }
  // From the first report to the last, in seconds.
  double SpanSeconds() const { return span_s_; }
  // Nothing until two reports at different times are in.
  std::optional<double> Ppm() const;
  // Nothing until the fit holds `min_reports` over at least `min_span_s`: over a short run a USB
  // adapter's jitter alone reads as hundreds of ppm.
  std::optional<double> PpmOver(int min_reports, double min_span_s) const {
    if (count_ < min_reports || span_s_ < min_span_s) {
      return std::nullopt;
    }
    return Ppm();
  }

  static constexpr int kReportsBeforeLeavingOut = 10;
  static constexpr int kLeftOutInARowForAStep = 5;
  // Below the line by more than this many times the fit's RMS residual, and at least
  // kMinHeldUpNs: held up.
  static constexpr double kHeldUpRmsFactor = 5.0;
  static constexpr std::int64_t kMinHeldUpNs = 10'000'000;

 private:
  bool HeldUp(double t, double offset) const;
  void Take(double t, double offset);

  // Welford's running means and co-moments, over seconds since the first report: free of the
  // cancellation that plain sums of squares of epoch nanoseconds would suffer.
  int count_ = 0;
  std::int64_t first_pc_ns_ = 0;
  double span_s_ = 0;
  double mean_t_ = 0;
  double mean_offset_ = 0;
  double co_moment_ = 0;
  double t_moment_ = 0;
  double offset_moment_ = 0;
  int left_out_in_a_row_ = 0;
};

}  // namespace varnel
