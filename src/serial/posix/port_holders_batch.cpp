// Opens that happen together share their search of /proc. A search answers every open that
// asked before it began, so each answer is as fresh as one of its own would have been, and a
// start that opens hundreds of ports together reads /proc a few times instead of once per port.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "serial/posix/device_views.h"
#include "serial/posix/port_holders.h"

namespace varnel {

namespace {

struct Request {
  HolderQuery query;
  const std::string* proc = nullptr;
  bool answered = false;
};

class SharedSearch {
 public:
  std::vector<PortHolder> Find(const struct stat& device, const std::string& proc,
                               std::size_t limit) {
    Request request;
    request.query.device = device;
    request.query.limit = limit;
    request.proc = &proc;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.push_back(&request);
    while (!request.answered) {
      if (searching_) {
        answered_.wait(lock);
        continue;
      }
      // No search under way: this caller searches for everyone waiting on the same /proc.
      searching_ = true;
      std::vector<Request*> batch;
      std::vector<HolderQuery*> queries;
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (*(*it)->proc == proc) {
          batch.push_back(*it);
          queries.push_back(&(*it)->query);
          it = waiting_.erase(it);
        } else {
          ++it;
        }
      }
      lock.unlock();
      try {
        ScanPortHolders(proc, queries);
      } catch (...) {
        Finish(lock, batch);
        throw;
      }
      Finish(lock, batch);
    }
    return std::move(request.query.holders);
  }

 private:
  void Finish(std::unique_lock<std::mutex>& lock, const std::vector<Request*>& batch) {
    lock.lock();
    for (Request* done : batch) {
      done->answered = true;
    }
    searching_ = false;
    answered_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Request*> waiting_;
  bool searching_ = false;
};

SharedSearch& Search() {
  static SharedSearch search;
  return search;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const struct stat& device, const DeviceViews& views,
                                        std::size_t limit) {
  return Search().Find(device, views.proc, limit);
}

std::vector<PortHolder> FindPortHolders(const std::string& device_path, const DeviceViews& views) {
  struct stat device {};
  if (stat(device_path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
    return {};
  }
  return FindPortHolders(device, views, static_cast<std::size_t>(-1));
}

std::vector<PortHolder> FindPortHolders(const std::string& device_path) {
  return FindPortHolders(device_path, DeviceViews{});
}

}  // namespace varnel
