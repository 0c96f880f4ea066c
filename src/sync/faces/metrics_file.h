// The displays' figures for Prometheus, as a text-format file that node_exporter's and
// windows_exporter's textfile collectors read: rewritten whole (a temporary file renamed over it)
// so a collector never reads half of it. A fixed set of series per display.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sync/engine/display_record.h"
#include "sync/engine/scheduler.h"
#include "sync/faces/metrics_text.h"
#include "sync/faces/replace_file.h"

namespace varnel::sync {

inline constexpr std::chrono::seconds kMetricsPeriod{15};

// Rewrites the file every kMetricsPeriod from the service's records, on a thread of its own,
// and once more when it ends.
class MetricsWriter {
 public:
  // Throws std::runtime_error when the file cannot be written now.
  MetricsWriter(std::string path, const Scheduler& service, std::string version);
  ~MetricsWriter();
  MetricsWriter(const MetricsWriter&) = delete;
  MetricsWriter& operator=(const MetricsWriter&) = delete;

 private:
  void Write() const;
  void Loop();

  const std::string path_;
  const Scheduler& service_;
  const std::string version_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace varnel::sync
