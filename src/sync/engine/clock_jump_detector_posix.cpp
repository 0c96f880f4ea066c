// Linux: a step of the real-time clock cancels a timerfd armed with TFD_TIMER_CANCEL_ON_SET, at
// the moment it happens (settimeofday, clock_settime, an adjtimex step, a resume). The UTC offset
// is read from the zone each time the service polls; tzset() first, because localtime_r alone
// never looks at /etc/localtime again.
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <utility>

#include "sync/engine/clock_jump_detector.h"

namespace varnel::sync {

namespace {

class PosixClockJumpWatch final : public ClockJumpDetector {
 public:
  explicit PosixClockJumpWatch(std::function<void()> wake) : wake_(std::move(wake)) {
    timer_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      Release();
      throw std::runtime_error("cannot watch the PC clock for steps");
    }
    Arm();
    thread_ = std::thread([this] { Run(); });
  }

  ~PosixClockJumpWatch() override {
    const char stop = 1;
    (void)!write(stop_[1], &stop, 1);
    thread_.join();
    Release();
  }

  PosixClockJumpWatch(const PosixClockJumpWatch&) = delete;
  PosixClockJumpWatch& operator=(const PosixClockJumpWatch&) = delete;

  std::vector<ClockJump> Poll() override {
    std::vector<ClockJump> jumps;
    if (stepped_.exchange(false)) {
      jumps.push_back({DueReason::kClockStep, "PC clock stepped"});
    }
    utc_offset_.Poll(jumps);
    return jumps;
  }

 private:
  // An expiry far off that never comes in practice: the timer is there to be cancelled.
  void Arm() {
    itimerspec a_year_from_now{};
    a_year_from_now.it_value.tv_sec = time(nullptr) + 365L * 24 * 3600;
    timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &a_year_from_now, nullptr);
  }

  void Run() {
    for (;;) {
      pollfd fds[2] = {{timer_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        return;
      }
      std::uint64_t expirations = 0;
      if (read(timer_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
        stepped_ = true;
        wake_();
      }
      Arm();  // a cancelled timer stays disarmed until it is set again
    }
  }

  void Release() {
    for (int fd : {timer_, stop_[0], stop_[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  std::function<void()> wake_;
  int timer_ = -1;
  int stop_[2] = {-1, -1};
  UtcOffsetDetector utc_offset_;
  std::atomic<bool> stepped_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ClockJumpDetector> OpenSystemClockJumpWatch(std::function<void()> wake) {
  return std::make_unique<PosixClockJumpWatch>(std::move(wake));
}

}  // namespace varnel::sync
