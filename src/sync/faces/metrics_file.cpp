#include "sync/faces/metrics_file.h"

namespace varnel::sync {

MetricsWriter::MetricsWriter(std::string path, const Scheduler& service, std::string version)
    : path_(std::move(path)), service_(service), version_(std::move(version)) {
  Write();
  thread_ = std::thread([this] { Loop(); });
}

MetricsWriter::~MetricsWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void MetricsWriter::Write() const {
  ReplaceFile(path_, MetricsText(service_.Snapshot(), service_.PcClockSynced(), version_));
}

void MetricsWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kMetricsPeriod, [this] { return stop_; })) {
    lock.unlock();
    try {
      Write();
    } catch (const std::exception&) {
      // The next period tries again; a full disk must not stop the displays' sets.
    }
    lock.lock();
  }
  try {
    Write();
  } catch (const std::exception&) {
  }
}

}  // namespace varnel::sync
