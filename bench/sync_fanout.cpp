// Many displays due in the same second: how soon after the change of second each one's first
// byte arrives. Plays N displays on pseudo-terminals itself (one process, one epoll, so the time
// of arrival is not blurred by N display processes waking at once) and runs, over ROUNDS
// rounds each:
//   - `varnel-clock sync` started on the N ports (every display is due at its start): also the
//     time from its start until every display has had its packet;
//   - a bare C loop (a child of this bench) that opens the N ports, waits for the change of
//     second and writes the packet to each in turn: the floor any program can reach here;
//   - a plain pyserial loop writing the packet to each port in turn (bench/pyserial_fanout.py).
// Then, with --idle SECONDS, the CPU and memory of `varnel-clock sync` on the largest N while
// every display reports once a second, as a display does, and how long it takes to stop.
// Then, with --status-clients C, one sync on the largest N set again and again through its status
// channel (set-now --all), in turns with no client and with C clients each asking for the status
// of every display 10 times a second: the last display's first byte after the change of second
// in both (the same run, as a ratio), and the round trip of `varnel-clock status`.
//
// Then, with --http-clients P, for each N one sync with its HTTP face set again and again in turns
// with no client and with a scraper of /metrics every second and P page clients (the page, then
// /api/v1/status every 3 s as its script asks): the last display's first byte in both, as a
// ratio, and the round trip of /metrics and of the page (built at the request) at that N.
//
//   sync_fanout PROGRAM PYSERIAL_SCRIPT ROUNDS [--idle SECONDS] [--status-clients C]
//               [--http-clients P] N...
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

long long RealNanos() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
};

std::vector<Pty> OpenPtys(int count) {
  std::vector<Pty> ptys;
  for (int i = 0; i < count; ++i) {
    Pty p;
    char name[128] = {};
    if (openpty(&p.master, &p.slave, name, nullptr, nullptr) != 0) {
      std::perror("openpty");
      std::exit(1);
    }
    // The programs under test get only the ports they are given, not this bench's descriptors.
    fcntl(p.master, F_SETFD, FD_CLOEXEC);
    fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    termios t{};
    tcgetattr(p.slave, &t);
    cfmakeraw(&t);
    tcsetattr(p.slave, TCSANOW, &t);
    fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK);
    p.path = name;
    ptys.push_back(p);
  }
  return ptys;
}

pid_t Start(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& a : command) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Stops the program as a service manager would; how long it took, in ms.
double Stop(pid_t pid) {
  const long long asked = RealNanos();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<double>(RealNanos() - asked) / 1e6;
}

// The floor: open the ports, wait for the change of second, write the packet to each in turn.
pid_t StartFloorLoop(const std::vector<Pty>& ptys, int rounds) {
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  std::vector<int> fds;
  for (const Pty& p : ptys) {
    fds.push_back(open(p.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }
  for (int r = 0; r < rounds; ++r) {
    // A pause between rounds, as the pyserial loop has, so each round is one of its own.
    const long long next = (RealNanos() / 1'000'000'000LL + 2) * 1'000'000'000LL;
    timespec until{static_cast<time_t>(next / 1'000'000'000LL), 0};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char packet[32];
    std::strftime(packet, sizeof packet, "*1:00=%d%m%y,%H%M%S#\r\n", &local);
    const std::size_t size = std::strlen(packet);
    for (const int fd : fds) {
      (void)!write(fd, packet, size);
    }
  }
  _exit(0);
}

long RssKb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    return 0;
  }
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) {
      break;
    }
  }
  std::fclose(f);
  return kb;
}

// The most descriptors this bench may hold (two per display, and the programs it starts inherit
// the limit).
void RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Collects the arrival of the first byte of each packet at each display. A round ends when every
// display has had a whole packet since the round began.
class Arrivals {
 public:
  explicit Arrivals(const std::vector<Pty>& ptys) : ptys_(ptys) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < ptys.size(); ++i) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = i;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, ptys[i].master, &e);
    }
  }
  ~Arrivals() { close(epoll_); }

  // First-byte times (ns, real time) of one packet per display, or empty after `limit_ms`.
  std::vector<long long> Round(int limit_ms) {
    std::vector<long long> first(ptys_.size(), 0);
    std::vector<std::size_t> got(ptys_.size(), 0);
    std::size_t complete = 0;
    const long long deadline = RealNanos() + limit_ms * 1'000'000LL;
    epoll_event events[64];
    while (complete < ptys_.size()) {
      const long long left = (deadline - RealNanos()) / 1'000'000;
      if (left <= 0) {
        return {};
      }
      const int n = epoll_wait(epoll_, events, 64, static_cast<int>(left));
      const long long now = RealNanos();
      for (int k = 0; k < n; ++k) {
        const std::size_t i = events[k].data.u64;
        char buffer[256];
        const ssize_t r = read(ptys_[i].master, buffer, sizeof buffer);
        if (r <= 0) {
          continue;
        }
        if (got[i] == 0) {
          first[i] = now;
        }
        const std::size_t before = got[i];
        got[i] += static_cast<std::size_t>(r);
        if (before < 22 && got[i] >= 22) {
          ++complete;
        }
      }
    }
    return first;
  }

  void Drain() {
    char buffer[256];
    for (const Pty& p : ptys_) {
      while (read(p.master, buffer, sizeof buffer) > 0) {
      }
    }
  }

 private:
  const std::vector<Pty>& ptys_;
  int epoll_ = -1;
};

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(
      std::max(0.0, std::min(static_cast<double>(values.size()) - 1,
                             static_cast<double>(values.size()) * share - 1e-9)));
  return values[index];
}

struct Figures {
  std::vector<double> last_ms;  // the last display's first byte after the change of second
  std::vector<double> all_ms;   // every display's
  std::vector<double> start_s;  // from the program's start until every display had its packet
};

void Add(const std::vector<long long>& first, Figures* f) {
  double last = 0;
  for (const long long t : first) {
    const double ms = static_cast<double>(t % 1'000'000'000LL) / 1e6;
    f->all_ms.push_back(ms);
    last = std::max(last, ms);
  }
  f->last_ms.push_back(last);
}

void Print(int n, const char* who, const Figures& f) {
  if (f.last_ms.empty()) {
    std::printf("| %4d | %-22s | no round completed |\n", n, who);
    return;
  }
  char start[32] = "-";
  if (!f.start_s.empty()) {
    (void)std::snprintf(start, sizeof start, "%.2f", Percentile(f.start_s, 0.5));
  }
  std::printf("| %4d | %-22s | %s | %6.3f | %6.3f | %6.3f | %zu |\n", n, who, start,
              Percentile(f.all_ms, 0.5), Percentile(f.last_ms, 0.5), Percentile(f.last_ms, 0.99),
              f.last_ms.size());
}

double CpuSeconds(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    return 0;
  }
  char text[1024] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  const char* p = std::strrchr(text, ')');
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every display reports at the change of second, as long as `seconds` last; returns the CPU the
// program used meanwhile, in percent of a core.
double IdleCpu(pid_t program, const std::vector<Pty>& ptys, int seconds) {
  Arrivals arrivals(ptys);
  const double before = CpuSeconds(program);
  const long long start = RealNanos();
  for (int s = 0; s < seconds; ++s) {
    const long long next = (RealNanos() / 1'000'000'000LL + 1) * 1'000'000'000LL;
    std::this_thread::sleep_for(std::chrono::nanoseconds(next - RealNanos()));
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char report[32];
    std::strftime(report, sizeof report, "*2:00=%d%m%y,%H%M%S#\r\n", &local);
    for (const Pty& p : ptys) {
      (void)!write(p.master, report, std::strlen(report));
    }
    arrivals.Drain();
  }
  return (CpuSeconds(program) - before) / (static_cast<double>(RealNanos() - start) / 1e9) * 100;
}

// A client of the status channel: one connection, one request and its whole reply at a time.
class StatusClient {
 public:
  explicit StatusClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~StatusClient() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  StatusClient(const StatusClient&) = delete;
  StatusClient& operator=(const StatusClient&) = delete;

  bool Ask(const std::string& request) {
    const std::string line = request + "\n";
    if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
      return false;
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      if (std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) {
        return true;
      }
    }
  }

 private:
  int fd_ = -1;
};

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void StatusLoad(const std::string& program, const std::vector<Pty>& ptys, int rounds,
                int client_count) {
  const std::string path = "/tmp/sync_fanout." + std::to_string(getpid()) + ".sock";
  std::vector<std::string> command = {
      program, "--status-socket", path, "sync", "--allow-unsynced", "--interval", "86400"};
  for (const Pty& p : ptys) {
    command.push_back(p.path);
  }
  Arrivals arrivals(ptys);
  const pid_t sync = Start(command);
  arrivals.Round(5000);  // the sets at its start
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::atomic<bool> polling{false};
  std::atomic<bool> done{false};
  std::atomic<long long> answers{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < client_count; ++c) {
    clients.emplace_back([&] {
      StatusClient client(path);
      while (!done) {
        if (polling && client.Ask("status")) {
          ++answers;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

  Figures quiet;
  Figures busy;
  StatusClient asker(path);
  for (int r = 0; r < 2 * rounds; ++r) {
    polling = r % 2 == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    asker.Ask("set-now --all");
    const std::vector<long long> first = arrivals.Round(5000);
    if (!first.empty()) {
      Add(first, polling ? &busy : &quiet);
    }
  }
  const long long busy_answers = answers;
  polling = false;

  std::vector<double> raw;
  std::vector<double> command_ms;
  const std::vector<std::string> status = {program, "--status-socket", path, "status"};
  for (int i = 0; i < 100; ++i) {
    const auto start = std::chrono::steady_clock::now();
    StatusClient(path).Ask("status");  // a connection of its own, as the command makes
    raw.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    const auto started = std::chrono::steady_clock::now();
    int code = 0;
    waitpid(Start(status), &code, 0);
    command_ms.push_back(Milliseconds(std::chrono::steady_clock::now() - started));
  }
  done = true;
  for (std::thread& t : clients) {
    t.join();
  }
  Stop(sync);

  std::printf("\n%zu displays set through the status channel, %d rounds each way:\n", ptys.size(),
              rounds);
  std::printf(
      "| status clients | median first byte, all (ms) | median last display (ms) | "
      "p99 last display (ms) | rounds |\n|---|---|---|---|---|\n");
  const auto row = [](const char* who, const Figures& f) {
    if (f.last_ms.empty()) {
      std::printf("| %s | no round completed |\n", who);
      return;
    }
    std::printf("| %s | %6.3f | %6.3f | %6.3f | %zu |\n", who, Percentile(f.all_ms, 0.5),
                Percentile(f.last_ms, 0.5), Percentile(f.last_ms, 0.99), f.last_ms.size());
  };
  row("none", quiet);
  const std::string with = std::to_string(client_count) + " polling 10/s";
  row(with.c_str(), busy);
  if (!quiet.last_ms.empty() && !busy.last_ms.empty()) {
    std::printf(
        "ratio of the median last display, with / without: %.3f (%lld status answers "
        "during the busy rounds)\n",
        Percentile(busy.last_ms, 0.5) / Percentile(quiet.last_ms, 0.5), busy_answers);
  }
  std::printf(
      "status round trip with %zu displays: channel median %.3f ms, p99 %.3f ms; "
      "`varnel-clock status` median %.3f ms, p99 %.3f ms\n",
      ptys.size(), Percentile(raw, 0.5), Percentile(raw, 0.99), Percentile(command_ms, 0.5),
      Percentile(command_ms, 0.99));
}

}  // namespace

// The rounds of a writer that runs for all of them (`loop`), which is then stopped.
Figures LoopRounds(pid_t loop, Arrivals& arrivals, int rounds, int limit_ms) {
  Figures figures;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<long long> first = arrivals.Round(limit_ms);
    if (!first.empty()) {
      Add(first, &figures);
    }
  }
  Stop(loop);
  return figures;
}

// One GET on a connection of its own, read to its end: the bytes received, or -1.
long HttpGet(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long total = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
      total = 0;
      char buffer[65536];
      ssize_t n = 0;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        total += n;
      }
    }
  }
  close(fd);
  return total;
}

int FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<const sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

void HttpLoad(const std::string& program, const std::vector<Pty>& ptys, int rounds,
              int page_clients) {
  const std::string path = "/tmp/sync_fanout." + std::to_string(getpid()) + ".http.sock";
  const int port = FreeTcpPort();
  std::vector<std::string> command = {
      program, "--status-socket",  path,
      "sync",  "--allow-unsynced", "--interval",
      "86400", "--http",           "127.0.0.1:" + std::to_string(port)};
  for (const Pty& p : ptys) {
    command.push_back(p.path);
  }
  Arrivals arrivals(ptys);
  const pid_t sync = Start(command);
  arrivals.Round(5000 + static_cast<int>(ptys.size()) * 5);  // the sets at its start
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::atomic<bool> polling{false};
  std::atomic<bool> done{false};
  std::atomic<long long> answers{0};
  std::vector<std::thread> clients;
  const auto client = [&](const char* first, const char* then, int period_ms) {
    return [&, first, then, period_ms] {
      bool fresh = true;
      while (!done) {
        if (polling && HttpGet(port, fresh ? first : then) > 0) {
          ++answers;
          fresh = false;
        }
        for (int waited = 0; waited < period_ms && !done; waited += 50) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    };
  };
  clients.emplace_back(client("/metrics", "/metrics", 1000));
  for (int c = 0; c < page_clients; ++c) {
    clients.emplace_back(client("/", "/api/v1/status", 3000));
  }

  Figures quiet;
  Figures busy;
  StatusClient asker(path);
  for (int r = 0; r < 2 * rounds; ++r) {
    polling = r % 2 == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    asker.Ask("set-now --all");
    const std::vector<long long> first = arrivals.Round(5000);
    if (!first.empty()) {
      Add(first, polling ? &busy : &quiet);
    }
  }
  const long long busy_answers = answers;
  polling = false;
  done = true;
  for (std::thread& t : clients) {
    t.join();
  }
  std::vector<double> metrics_ms;
  std::vector<double> page_ms;
  long metrics_bytes = 0;
  long page_bytes = 0;
  for (int i = 0; i < 30; ++i) {
    auto start = std::chrono::steady_clock::now();
    metrics_bytes = HttpGet(port, "/metrics");
    metrics_ms.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    start = std::chrono::steady_clock::now();
    page_bytes = HttpGet(port, "/");
    page_ms.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
  }
  Stop(sync);

  std::printf(
      "\n%zu displays set through the status channel beside the HTTP face, %d rounds "
      "each way:\n",
      ptys.size(), rounds);
  std::printf(
      "| HTTP clients | median first byte, all (ms) | median last display (ms) | "
      "p99 last display (ms) | rounds |\n|---|---|---|---|---|\n");
  const auto row = [](const std::string& who, const Figures& f) {
    if (f.last_ms.empty()) {
      std::printf("| %s | no round completed |\n", who.c_str());
      return;
    }
    std::printf("| %s | %6.3f | %6.3f | %6.3f | %zu |\n", who.c_str(), Percentile(f.all_ms, 0.5),
                Percentile(f.last_ms, 0.5), Percentile(f.last_ms, 0.99), f.last_ms.size());
  };
  row("none", quiet);
  row("scraper 1/s + " + std::to_string(page_clients) + " pages", busy);
  if (!quiet.last_ms.empty() && !busy.last_ms.empty()) {
    std::printf("ratio of the median last display, with / without: %.3f (%lld HTTP answers)\n",
                Percentile(busy.last_ms, 0.5) / Percentile(quiet.last_ms, 0.5), busy_answers);
  }
  std::printf(
      "GET /metrics (%ld bytes) median %.2f ms, longest %.2f ms; GET / (%ld bytes) "
      "median %.2f ms, longest %.2f ms\n",
      metrics_bytes, Percentile(metrics_ms, 0.5), Percentile(metrics_ms, 1.0), page_bytes,
      Percentile(page_ms, 0.5), Percentile(page_ms, 1.0));
}

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: sync_fanout PROGRAM PYSERIAL_SCRIPT ROUNDS [--idle S] N...\n");
    return 2;
  }
  const std::string program = argv[1];
  const std::string pyserial = argv[2];
  const int rounds = std::atoi(argv[3]);
  int idle_seconds = 0;
  int status_clients = 0;
  int http_clients = 0;
  std::vector<int> sizes;
  for (int i = 4; i < argc; ++i) {
    if (std::string(argv[i]) == "--idle" && i + 1 < argc) {
      idle_seconds = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--status-clients" && i + 1 < argc) {
      status_clients = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--http-clients" && i + 1 < argc) {
      http_clients = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  RaiseDescriptorLimit();

  std::printf(
      "| N | writer | start to every display set (s) | median first byte, all (ms) | median "
      "last display (ms) | p99 last display (ms) | rounds |\n|---|---|---|---|---|---|---|\n");
  for (const int n : sizes) {
    const std::vector<Pty> ptys = OpenPtys(n);
    Arrivals arrivals(ptys);
    std::vector<std::string> sync_command = {program, "sync", "--allow-unsynced"};
    std::vector<std::string> pyserial_command = {"/usr/bin/python3", pyserial,
                                                 std::to_string(rounds)};
    for (const Pty& p : ptys) {
      sync_command.push_back(p.path);
      pyserial_command.push_back(p.path);
    }
    const int limit_ms = 5000 + n * 5;

    Figures sync;
    std::vector<double> stop_ms;
    for (int r = 0; r < rounds; ++r) {
      const long long started = RealNanos();
      const pid_t pid = Start(sync_command);
      const std::vector<long long> first = arrivals.Round(limit_ms);
      stop_ms.push_back(Stop(pid));
      arrivals.Drain();
      if (!first.empty()) {
        Add(first, &sync);
        sync.start_s.push_back(
            static_cast<double>(*std::max_element(first.begin(), first.end()) - started) / 1e9);
      }
    }
    Print(n, "varnel-clock sync", sync);

    Print(n, "bare C loop (floor)",
          LoopRounds(StartFloorLoop(ptys, rounds), arrivals, rounds, limit_ms));
    Print(n, "pyserial, port by port",
          LoopRounds(Start(pyserial_command), arrivals, rounds, limit_ms));
    std::printf("|      | stop of sync (SIGTERM to exit), median %.1f ms, longest %.1f ms |\n",
                Percentile(stop_ms, 0.5), Percentile(stop_ms, 1.0));

    if (idle_seconds > 0 && n == sizes.back()) {
      sync_command.push_back("--interval");
      sync_command.push_back("86400");
      const pid_t idle = Start(sync_command);
      arrivals.Round(limit_ms);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const double cpu = IdleCpu(idle, ptys, idle_seconds);
      const long rss = RssKb(idle);
      const double stop = Stop(idle);
      std::printf(
          "\nidle CPU of varnel-clock sync with %d displays reporting each second: %.3f %% "
          "of a core over %d s; RSS %.1f MB; stopped %.1f ms after SIGTERM\n",
          n, cpu, idle_seconds, static_cast<double>(rss) / 1024, stop);
    }
    if (status_clients > 0 && n == sizes.back()) {
      arrivals.Drain();
      StatusLoad(program, ptys, rounds, status_clients);
    }
    if (http_clients > 0) {
      arrivals.Drain();
      HttpLoad(program, ptys, rounds, http_clients);
    }
    for (const Pty& p : ptys) {
      close(p.master);
      close(p.slave);
    }
  }
  return 0;
}
