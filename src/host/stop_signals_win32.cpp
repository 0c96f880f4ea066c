// Windows: the console control handler runs on a thread the system starts for it. For Ctrl+C and
// Ctrl+Break returning is enough; for closing the console, log-off and shut-down the process is
// ended as soon as the handler returns, so it waits (within the few seconds the system allows)
// until the program has released its lines.
#include <windows.h>

#include <atomic>
#include <utility>

#include "host/stop_signals.h"

namespace varnel::host {

namespace {

constexpr DWORD kReleaseWaitMs = 4000;  // the system ends the process after about 5 s

StopSignals::State* g_state = nullptr;

}  // namespace

struct StopSignals::State {
  std::function<void()> on_stop;
  std::atomic<bool> requested{false};
  HANDLE finished = nullptr;
};

namespace {

BOOL WINAPI OnConsoleControl(DWORD type) {
  StopSignals::State& s = *g_state;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      s.requested = true;
      s.on_stop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      s.requested = true;
      s.on_stop();
      WaitForSingleObject(s.finished, kReleaseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// `on_reopen` and `on_reload` are for signals that Windows does not have.
StopSignals::StopSignals(std::function<void()> on_stop, std::function<void()> /*on_reopen*/,
                         std::function<void()> /*on_reload*/)
    : state_(std::make_unique<State>()) {
  state_->on_stop = std::move(on_stop);
  state_->finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_state = state_.get();
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
  SetEvent(state_->finished);
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  CloseHandle(state_->finished);
}

bool StopSignals::Requested() const { return state_->requested; }

}  // namespace varnel::host
