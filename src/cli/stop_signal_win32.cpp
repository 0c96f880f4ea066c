#include <windows.h>

#include <atomic>

#include "cli/stop_signal.h"

namespace varnel::cli {

namespace {

std::atomic<bool> g_requested{false};
std::atomic<ClockLine*> g_line{nullptr};

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD /*event*/) {
  g_requested = true;
  if (ClockLine* line = g_line.load()) {
    line->Interrupt();
  }
  return TRUE;
}

}  // namespace

StopSignal::StopSignal(ClockLine& line) {
  g_line.store(&line);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignal::~StopSignal() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_line.store(nullptr);
}

bool StopSignal::Requested() { return g_requested.load(); }

}  // namespace varnel::cli
