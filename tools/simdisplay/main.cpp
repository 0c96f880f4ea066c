// varnel-simdisplay: a Varnel clock display played on a pseudo-terminal (see --help).
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "simulator.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int /*signal*/) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  using varnel::simdisplay::ParseOptions;
  const auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    (void)std::fprintf(stderr, "varnel-simdisplay: %s (see --help)\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    (void)std::fputs(varnel::simdisplay::kHelpText, stdout);
    return 0;
  }

  // The stop signals stay blocked except while the loop waits, so none is lost between the
  // check of the flag and the wait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stop_signals, s);
  }
  sigset_t wait_mask;
  pthread_sigmask(SIG_BLOCK, &stop_signals, &wait_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    sigdelset(&wait_mask, s);  // even if whoever started the display had them blocked
  }
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(s, &action, nullptr);
  }
  // Whoever reads the first line may go away before the display does.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);

  varnel::simdisplay::Simulator simulator(parsed.options);
  return simulator.Run(stop_requested, wait_mask);
}
