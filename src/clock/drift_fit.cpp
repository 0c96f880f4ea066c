#include "clock/drift_fit.h"

#include <algorithm>
#include <cmath>

namespace varnel {

bool DriftFit::Add(std::int64_t pc_ns, std::int64_t offset_ns) {
  if (count_ == 0) {
    first_pc_ns_ = pc_ns;
  }
  const double t = static_cast<double>(pc_ns - first_pc_ns_) * 1e-9;
  const double offset = static_cast<double>(offset_ns) * 1e-9;
  if (HeldUp(t, offset)) {
    if (++left_out_in_a_row_ < kLeftOutInARowForAStep) {
      return false;
    }
    Clear();  // a step: the fit starts again with this report
    first_pc_ns_ = pc_ns;
    Take(0.0, offset);
    return true;
  }
  left_out_in_a_row_ = 0;
  Take(t, offset);
  return true;
}

bool DriftFit::HeldUp(double t, double offset) const {
  if (count_ < kReportsBeforeLeavingOut || t_moment_ <= 0) {
    return false;
  }
  const double slope = co_moment_ / t_moment_;
  const double expected = mean_offset_ + slope * (t - mean_t_);
  // Residual sum of squares of the fit so far, from its co-moments.
  const double residual_squares = std::max(0.0, offset_moment_ - slope * co_moment_);
  const double rms = std::sqrt(residual_squares / count_);
  const double limit = std::max(kHeldUpRmsFactor * rms, static_cast<double>(kMinHeldUpNs) * 1e-9);
  return expected - offset > limit;
}

void DriftFit::Take(double t, double offset) {
  ++count_;
  span_s_ = std::max(span_s_, t);
  const double dt = t - mean_t_;
  const double doffset = offset - mean_offset_;
  mean_t_ += dt / count_;
  mean_offset_ += doffset / count_;
  co_moment_ += dt * (offset - mean_offset_);
  t_moment_ += dt * (t - mean_t_);
  offset_moment_ += doffset * (offset - mean_offset_);
}

std::optional<double> DriftFit::Ppm() const {
  if (count_ < 2 || t_moment_ <= 0) {
    return std::nullopt;
  }
  return co_moment_ / t_moment_ * 1e6;
}

}  // namespace varnel
