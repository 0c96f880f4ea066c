#include "clock/drift_fit.h"

namespace varnel {

void DriftFit::Add(std::int64_t pc_ns, std::int64_t offset_ns) {
  if (count_ == 0) {
    first_pc_ns_ = pc_ns;
  }
  ++count_;
  const double t = static_cast<double>(pc_ns - first_pc_ns_) * 1e-9;
  const double offset = static_cast<double>(offset_ns) * 1e-9;
  if (t > span_s_) {
    span_s_ = t;
  }
  const double dt = t - mean_t_;
  mean_t_ += dt / count_;
  mean_offset_ += (offset - mean_offset_) / count_;
  co_moment_ += dt * (offset - mean_offset_);
  t_moment_ += dt * (t - mean_t_);
}

std::optional<double> DriftFit::Ppm() const {
  if (count_ < 2 || t_moment_ <= 0) {
    return std::nullopt;
  }
  return co_moment_ / t_moment_ * 1e6;
}

}  // namespace varnel
