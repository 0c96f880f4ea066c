// Turns the requests to stop a long-running command (Ctrl+C, SIGTERM and SIGHUP on Linux; Ctrl+C,
// Ctrl+Break, closing the console window, log-off and shut-down on Windows) into one call of
// `on_stop`, on a thread of its own. Construct it before any other thread of the program starts
// (on Linux the signals are blocked in the threads it will create). One at a time.
#pragma once

#include <functional>
#include <memory>

namespace varnel::sync {

class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_stop);
  // Once the program has finished: on Windows a console that is being closed is let go only now,
  // so the lines are released before the process is ended.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace varnel::sync
