// Lets a program that is stopping give up the opens still waiting on the network: a device
// server that accepts the connection and never answers would hold an open for seconds. One
// object serves every open of its owner (all the displays of a sync).
#pragma once

#include <functional>
#include <list>
#include <mutex>

namespace varnel {

// What a given-up open throws (as a NetworkLineError).
inline constexpr const char* kOpenCancelledText = "open given up: the program is stopping";

class OpenCancel {
 public:
  OpenCancel() = default;
  OpenCancel(const OpenCancel&) = delete;
  OpenCancel& operator=(const OpenCancel&) = delete;

  // Any thread, once or more: every open under way is woken and gives up, later ones give up
  // before they wait.
  void Cancel();
  bool Cancelled() const;

  // Keeps `wake` known to Cancel while it lives; Cancel calls it on its own thread, and at once
  // when the cancel came before. The wait that `wake` ends must outlive this guard.
  class Watch {
   public:
    Watch() = default;
    ~Watch();
    Watch(Watch&& other) noexcept;
    Watch& operator=(Watch&&) = delete;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    friend class OpenCancel;
    Watch(OpenCancel* owner, std::list<std::function<void()>>::iterator entry)
        : owner_(owner), entry_(entry) {}
    OpenCancel* owner_ = nullptr;
    std::list<std::function<void()>>::iterator entry_{};
  };
  [[nodiscard]] Watch WatchWith(std::function<void()> wake);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::list<std::function<void()>> wakes_;
};

// WatchWith on `cancel`, or nothing when there is none.
[[nodiscard]] OpenCancel::Watch WatchIfGiven(OpenCancel* cancel, std::function<void()> wake);

}  // namespace varnel
