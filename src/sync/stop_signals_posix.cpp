// Linux: the signals are blocked and taken by sigwait on a thread of ours, so stopping is an
// ordinary call there rather than work in a signal handler.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>

#include "sync/stop_signals.h"

namespace varnel::sync {

struct StopSignals::State {
  std::function<void()> on_stop;
  sigset_t signals{};
  sigset_t previous{};
  std::atomic<bool> done{false};
  std::thread waiter;
};

StopSignals::StopSignals(std::function<void()> on_stop) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.on_stop = std::move(on_stop);
  sigemptyset(&s.signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&s.signals, signal);
  }
  pthread_sigmask(SIG_BLOCK, &s.signals, &s.previous);
  s.waiter = std::thread([&s] {
    for (;;) {
      int signal = 0;
      if (sigwait(&s.signals, &signal) != 0 || s.done) {
        return;
      }
      s.on_stop();
    }
  });
}

StopSignals::~StopSignals() {
  State& s = *state_;
  s.done = true;
  pthread_kill(s.waiter.native_handle(), SIGHUP);  // one of the signals it waits for
  s.waiter.join();
  pthread_sigmask(SIG_SETMASK, &s.previous, nullptr);
}

}  // namespace varnel::sync
