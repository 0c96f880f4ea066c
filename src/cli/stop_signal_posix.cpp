#include <signal.h>

#include <atomic>

#include "cli/stop_signal.h"

namespace varnel::cli {

namespace {

volatile sig_atomic_t g_requested = 0;
std::atomic<ClockLine*> g_line{nullptr};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

// Only what is safe in a handler: a flag, and the line's Interrupt (a write() to a pipe).
void OnSignal(int /*signal_number*/) {
  g_requested = 1;
  if (ClockLine* line = g_line.load()) {
    line->Interrupt();
  }
}

}  // namespace

StopSignal::StopSignal(ClockLine& line) {
  g_line.store(&line);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
}

StopSignal::~StopSignal() {
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
  g_line.store(nullptr);
}

bool StopSignal::Requested() { return g_requested != 0; }

}  // namespace varnel::cli
