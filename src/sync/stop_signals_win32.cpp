// Windows: the console control handler runs on a thread the system starts for it. For Ctrl+C and
// Ctrl+Break returning is enough; for closing the console, log-off and shut-down the process is
// ended as soon as the handler returns, so it waits (within the few seconds the system allows)
// until the program has released its lines.
#include <windows.h>

#include <utility>

#include "sync/stop_signals.h"

namespace varnel::sync {

namespace {

constexpr DWORD kReleaseWaitMs = 4000;  // the system ends the process after about 5 s

std::function<void()>* g_on_stop = nullptr;
HANDLE g_finished = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      (*g_on_stop)();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      (*g_on_stop)();
      WaitForSingleObject(g_finished, kReleaseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

struct StopSignals::State {
  std::function<void()> on_stop;
};

StopSignals::StopSignals(std::function<void()> on_stop) : state_(std::make_unique<State>()) {
  state_->on_stop = std::move(on_stop);
  g_on_stop = &state_->on_stop;
  g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
  SetEvent(g_finished);
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
}

}  // namespace varnel::sync
