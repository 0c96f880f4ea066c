// Linux: the signals are blocked and taken by sigwait on a thread of ours, so stopping is an
// ordinary call there rather than work in a signal handler. A signal that was already pending
// (blocked by whoever started us) is taken at once.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <utility>

#include "host/stop_signals.h"

namespace varnel::host {

struct StopSignals::State {
  std::function<void()> on_stop;
  std::function<void()> on_reopen;
  std::function<void()> on_reload;
  sigset_t signals{};
  sigset_t previous{};
  struct sigaction previous_pipe {};
  std::atomic<bool> requested{false};
  std::atomic<bool> done{false};
  std::thread waiter;
};

StopSignals::StopSignals(std::function<void()> on_stop, std::function<void()> on_reopen,
                         std::function<void()> on_reload)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.on_stop = std::move(on_stop);
  s.on_reopen = std::move(on_reopen);
  s.on_reload = std::move(on_reload);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &s.previous_pipe);
  sigemptyset(&s.signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&s.signals, signal);
  }
  if (s.on_reopen) {
    sigaddset(&s.signals, SIGUSR1);
  }
  pthread_sigmask(SIG_BLOCK, &s.signals, &s.previous);
  s.waiter = std::thread([&s] {
    for (;;) {
      int signal = 0;
      if (sigwait(&s.signals, &signal) != 0 || s.done) {
        return;
      }
      if (signal == SIGUSR1) {
        s.on_reopen();
        continue;
      }
      if (signal == SIGHUP && s.on_reload) {
        s.on_reload();
        continue;
      }
      s.requested = true;
      s.on_stop();
    }
  });
}

StopSignals::~StopSignals() {
  State& s = *state_;
  s.done = true;
  pthread_kill(s.waiter.native_handle(), SIGHUP);  // one of the signals it waits for
  s.waiter.join();
  // A stop asked for while this lets go is taken here rather than by the signal's default action:
  // the program is finishing anyway, and may still have lines to release.
  const timespec none{};
  while (sigtimedwait(&s.signals, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &s.previous, nullptr);
  sigaction(SIGPIPE, &s.previous_pipe, nullptr);
}

bool StopSignals::Requested() const { return state_->requested; }

}  // namespace varnel::host
