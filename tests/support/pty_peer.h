// A pseudo-terminal pair for tests on Linux: the slave's path is the "device" the program opens,
// the master is the peer that plays the clock display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace varnel::testing {

class PtyPeer {
 public:
  PtyPeer() {
    int slave = -1;
    char name[128] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    path_ = name;
    // Raw on both ends so bytes pass unchanged (no echo, no CR/LF translation).
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // Keep one slave descriptor open until the program under test has opened the device;
    // otherwise the master reads EIO while no slave is open.
    held_slave_ = slave;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPeer() { Vanish(); }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& Path() const { return path_; }
  int MasterFd() const { return master_; }

  // Lets go of the test's own slave descriptor (after the program has opened the device).
  void ReleaseSlave() {
    if (held_slave_ >= 0) {
      close(held_slave_);
      held_slave_ = -1;
    }
  }

  // The device vanishes: the program's side sees a hang-up.
  void Vanish() {
    ReleaseSlave();
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        throw std::runtime_error("pty write failed");
      } else {
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
  }

  // Reads until `count` bytes have come or `timeout` has passed; returns what came.
  std::string Receive(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        break;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char buffer[256];
      const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      }
    }
    return got;
  }

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string path_;
};

}  // namespace varnel::testing
