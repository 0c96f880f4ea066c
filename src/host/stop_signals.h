// Turns the requests to stop (Ctrl+C, SIGTERM and SIGHUP on Linux; Ctrl+C, Ctrl+Break, closing
// the console window, log-off and shut-down on Windows) into one call of `on_stop` each, on a
// thread of its own, for every command that runs until it is stopped or done. While it lives a
// write to a closed pipe fails instead of ending the program (Linux: SIGPIPE is ignored), so
// that output read by `head` ends like any other output.
// Construct it before any other thread of the program starts (on Linux the signals are blocked
// in the threads it will create). One at a time.
// Given `on_reopen`, SIGUSR1 (Linux) calls it on that thread instead of ending the program: the
// files written are opened again, after a rotation of the logs. Given `on_reload`, SIGHUP (Linux)
// calls it instead of stopping: `sync` reads its config afresh (systemctl reload). Windows has no
// such signals.
#pragma once

#include <functional>
#include <memory>

namespace varnel::host {

class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_stop, std::function<void()> on_reopen = {},
                       std::function<void()> on_reload = {});
  // Once the program has finished: on Windows a console that is being closed is let go only now,
  // so the lines are released before the process is ended.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once a stop has been asked for (set before `on_stop` is called).
  bool Requested() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace varnel::host
