// How long closing the port takes while the peer floods the line, and how long a sweep of the
// sixteen port names takes, on pseudo-terminals (no serial device of the machine is touched).
// Each device that opens is also looked for among the open descriptors of every process in
// /proc, so the sweep's figures grow with the processes and descriptors of the machine; they
// are printed alongside.
//   serial_bench [close-rounds]      (default 200)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_port.h"
#include "support/pty_peer.h"
#include "support/queue_dispatcher.h"

extern char** environ;

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::steady_clock;

struct Spread {
  long long median_us;
  long long longest_us;
};

Spread SpreadOf(std::vector<microseconds> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2].count(), times.back().count()};
}

void CloseDuringFlood(int rounds) {
  varnel::testing::QueueDispatcher ui;
  varnel::testing::PtyPeer peer;
  varnel::SerialPort port(ui, [&](const std::string&) { return peer.Path(); });
  std::size_t received = 0;
  port.SetOnRxChar([&](int count) { received += port.ReadStr(count).size(); });
  port.SetPort("COM7");

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const std::string chunk(512, '*');
    while (flooding) {
      if (write(peer.MasterFd(), chunk.data(), chunk.size()) < 0) {
        pollfd out{peer.MasterFd(), POLLOUT, 0};
        poll(&out, 1, 10);
      }
    }
  });
  std::vector<microseconds> close_times;
  close_times.reserve(static_cast<std::size_t>(rounds));
  for (int round = 0; round < rounds; ++round) {
    port.Open();
    const std::size_t before = received;
    ui.RunUntil([&] { return received > before; }, std::chrono::seconds(2));
    const auto start = steady_clock::now();
    port.Close();
    close_times.push_back(duration_cast<microseconds>(steady_clock::now() - start));
    ui.RunPending();
  }
  flooding = false;
  flood.join();
  const Spread spread = SpreadOf(close_times);
  std::printf(
      "close while the peer floods: %d rounds, median %lld us, longest %lld us (%zu bytes read)\n",
      rounds, spread.median_us, spread.longest_us, received);
}

void ProbeSweeps(const char* title, const varnel::PortResolver& resolver) {
  constexpr int kSweeps = 200;
  std::vector<microseconds> sweep_times;
  sweep_times.reserve(kSweeps);
  int found = 0;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    found = 0;
    const auto start = steady_clock::now();
    for (int n = 1; n <= 16; ++n) {
      found += varnel::ProbePort("COM" + std::to_string(n), resolver) ? 1 : 0;
    }
    sweep_times.push_back(duration_cast<microseconds>(steady_clock::now() - start));
  }
  const Spread spread = SpreadOf(sweep_times);
  std::printf("16 probes, %s: %d found, median %lld us, longest %lld us (%d sweeps)\n", title,
              found, spread.median_us, spread.longest_us, kSweeps);
}

// Processes in /proc whose descriptors this process may read, and their descriptors.
void PrintProcScale() {
  int processes = 0;
  int descriptors = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(proc)) {  // NOLINT(concurrency-mt-unsafe): own stream
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
      continue;
    }
    DIR* fds = opendir(("/proc/" + std::string(entry->d_name) + "/fd").c_str());
    if (fds == nullptr) {
      continue;
    }
    ++processes;
    while (readdir(fds) != nullptr) {  // NOLINT(concurrency-mt-unsafe): own stream
      ++descriptors;
    }
    descriptors -= 2;  // . and ..
    closedir(fds);
  }
  closedir(proc);
  std::printf("/proc: %d processes readable, %d open descriptors among them\n", processes,
              descriptors);
}

// `sleep` with `device` open and no lock, as `cat` or `screen` would hold a port.
class ProgramHolding {
 public:
  explicit ProgramHolding(const std::string& device) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK,
                                     0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char sleep_name[] = "sleep";
    char duration[] = "600";
    char* argv[] = {sleep_name, duration, nullptr};
    if (posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramHolding() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ProgramHolding(const ProgramHolding&) = delete;
  ProgramHolding& operator=(const ProgramHolding&) = delete;

 private:
  pid_t pid_ = 0;
};

}  // namespace

int main(int argc, char** argv) try {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  CloseDuringFlood(rounds);

  PrintProcScale();
  ProbeSweeps("no device present",
              [](const std::string& name) { return "/nonexistent/varnel-" + name; });
  std::vector<std::unique_ptr<varnel::testing::PtyPeer>> ptys;
  ptys.reserve(4);
  for (int i = 0; i < 4; ++i) {
    ptys.push_back(std::make_unique<varnel::testing::PtyPeer>());
  }
  const varnel::PortResolver four_ptys = [&](const std::string& name) -> std::string {
    const std::size_t index =
        static_cast<std::size_t>(std::atoi(name.c_str() + 3) / 4);  // 3, 7, 11, 15 -> 0..3
    return name == "COM3" || name == "COM7" || name == "COM11" || name == "COM15"
               ? ptys[index]->Path()
               : "/nonexistent/varnel-" + name;
  };
  ProbeSweeps("4 of them ptys", four_ptys);
  const ProgramHolding holder(ptys[1]->Path());
  ProbeSweeps("4 of them ptys, 1 open in another program", four_ptys);
  return 0;
} catch (const std::exception& error) {
  static_cast<void>(std::fprintf(stderr, "serial_bench: %s\n", error.what()));
  return 1;
}
