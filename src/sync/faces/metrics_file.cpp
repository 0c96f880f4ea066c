#include "sync/faces/metrics_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace varnel::sync {

void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      throw std::runtime_error(temporary + ": cannot be written");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    throw std::runtime_error(path + ": " + error.message());
  }
}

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
