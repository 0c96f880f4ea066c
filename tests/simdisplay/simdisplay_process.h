// Runs varnel-simdisplay as a child process and plays the PC's side of the line against it,
// the way the program under test does: open the device path, raw, read and write bytes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel::simdisplay::testing {

// Generous: only there to turn a hang into a failure.
inline constexpr std::chrono::seconds kPatience{10};

inline std::int64_t MillisLeft(std::chrono::steady_clock::time_point deadline) {
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count());
}

class SimDisplayProcess {
 public:
  explicit SimDisplayProcess(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), VARNEL_SIMDISPLAY_PATH);
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    stdout_ = out[0];
  }
  ~SimDisplayProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
  }
  SimDisplayProcess(const SimDisplayProcess&) = delete;
  SimDisplayProcess& operator=(const SimDisplayProcess&) = delete;

  // The next line of its standard output (a device path), or nothing at its end or a hang.
  std::optional<std::string> NextLine() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (const std::size_t end = out_.find('\n'); end != std::string::npos) {
        std::string line = out_.substr(0, end);
        out_.erase(0, end + 1);
        return line;
      }
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(MillisLeft(deadline))) <= 0) {
        return std::nullopt;
      }
      char buffer[256];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) {
        return std::nullopt;
      }
      out_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Sends `signal` and returns the exit status (-1 when it did not end normally in time).
  int Stop(int signal = SIGTERM) {
    kill(pid_, signal);
    return Wait();
  }

  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (MillisLeft(deadline) == 0) {
        return -1;
      }
      usleep(10'000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string out_;
};

// A report as the PC receives it.
struct Received {
  std::string packet;      // "*2:00=DDMMYY,hhmmss#"
  std::int64_t pc_second;  // the PC's local time when it came, in seconds of the calendar
};

// Seconds of the calendar (no zone) of "DDMMYY,hhmmss" at packet positions 7..19.
inline std::int64_t PacketSecond(const std::string& packet) {
  const auto two = [&packet](std::size_t at) { return std::stoi(packet.substr(at, 2)); };
  tm t{};
  t.tm_mday = two(6);
  t.tm_mon = two(8) - 1;
  t.tm_year = 100 + two(10);
  t.tm_hour = two(13);
  t.tm_min = two(15);
  t.tm_sec = two(17);
  return static_cast<std::int64_t>(timegm(&t));
}

inline std::int64_t PcSecond() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int64_t>(timegm(&local));
}

class LineClient {
 public:
  explicit LineClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      throw std::runtime_error("cannot open " + path);
    }
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  // The PC's end of a connected socket, taken over.
  explicit LineClient(int connected_fd) : fd_(connected_fd) {}
  ~LineClient() { close(fd_); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  void Send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the display failed");
    }
  }

  // The next well-formed report, gathered from "*" to CR like the program does; every byte
  // read stays in Raw(). Nothing when the line hangs up or stays quiet for kPatience.
  std::optional<Received> NextReport() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      while (scanned_ < raw_.size()) {
        const char b = raw_[scanned_++];
        if (b == '*') {
          packet_ = "*";
        } else if (b == '\r') {
          if (IsReport(packet_)) {
            return Received{packet_, PcSecond()};
          }
        } else if (static_cast<unsigned char>(b) >= 32) {
          packet_ += b;
        }
      }
      if (!ReadSome(MillisLeft(deadline))) {
        return std::nullopt;
      }
    }
  }

  // Whether the device hung up within kPatience (bytes still coming are read and kept).
  bool SeesHangUp() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (MillisLeft(deadline) > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(MillisLeft(deadline))) > 0) {
        if ((p.revents & (POLLHUP | POLLERR)) != 0) {
          return true;
        }
        ReadSome(0);
      }
    }
    return false;
  }

  // Reads for `duration`; returns whether anything came.
  bool AnythingWithin(std::chrono::milliseconds duration) {
    const std::size_t before = raw_.size();
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (MillisLeft(deadline) > 0) {
      ReadSome(MillisLeft(deadline));
    }
    return raw_.size() != before;
  }

  const std::string& Raw() const { return raw_; }

 private:
  static bool IsReport(const std::string& p) {
    if (p.size() != 20 || p.compare(0, 6, "*2:00=") != 0 || p[12] != ',' || p[19] != '#') {
      return false;
    }
    for (const std::size_t at : {6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18}) {
      if (p[at] < '0' || p[at] > '9') {
        return false;
      }
    }
    return true;
  }

  bool ReadSome(std::int64_t wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait_ms)) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      return n < 0 && errno == EAGAIN;
    }
    raw_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string raw_;
  std::size_t scanned_ = 0;
  std::string packet_;
};

}  // namespace varnel::simdisplay::testing
