// A SerialPort whose "COM7" is a pseudo-terminal, with the test thread as its UI thread.
#pragma once

#include <termios.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serial/serial_port.h"
#include "support/pty_peer.h"
#include "support/queue_dispatcher.h"

namespace varnel::testing {

// Threads of this process right now (the watcher shows up here while it runs).
inline int ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// CPU time this process has used so far, all threads together.
inline std::chrono::nanoseconds ProcessCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The line settings of the pty's program side, as seen from the peer.
inline termios PeerSideSettings(const PtyPeer& peer) {
  termios settings{};
  tcgetattr(peer.MasterFd(), &settings);
  return settings;
}

// Settings a terminal may carry from its last user: the open must undo every one of them.
inline void MakeCooked(const PtyPeer& peer) {
  termios t = PeerSideSettings(peer);
  t.c_iflag |= ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | IGNBRK | IGNCR | INLCR;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 5;
  t.c_cc[VTIME] = 3;
  cfsetspeed(&t, B1200);
  // A pseudo-terminal keeps 8 data bits without parity whatever is asked, and glibc may then
  // call the whole change failed although the rest of it was made: read back what matters.
  tcsetattr(peer.MasterFd(), TCSANOW, &t);
  const termios made = PeerSideSettings(peer);
  ASSERT_NE(made.c_lflag & ICANON, 0u);
  ASSERT_NE(made.c_cflag & HUPCL, 0u);
  ASSERT_EQ(cfgetospeed(&made), static_cast<speed_t>(B1200));
}

// Every terminal setting, so a device can be shown to be left as it was found.
inline void ExpectSameSettings(const termios& actual, const termios& expected) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  EXPECT_EQ(actual.c_line, expected.c_line);
  for (int i = 0; i < NCCS; ++i) {
    EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc[" << i << "]";
  }
  EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
  EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
}

class SerialPortTest : public ::testing::Test {
 protected:
  // "COM7" is the current pty; every other name maps to nothing, so no test reaches a real port.
  PortResolver Resolver() {
    return
        [this](const std::string& name) { return name == "COM7" ? peer_->Path() : std::string(); };
  }

  void OpenCom7() {
    port_.SetPort("COM7");
    port_.Open();
    peer_->ReleaseSlave();
  }

  // Collects received bytes the way the window does: reads the count it is given.
  void ReadOnRxChar() {
    port_.SetOnRxChar([this](int count) {
      counts_.push_back(count);
      received_ += port_.ReadStr(count);
    });
  }

  bool RunUntilReceived(std::size_t bytes) {
    return ui_.RunUntil([&] { return received_.size() >= bytes; });
  }

  // Runs the UI thread for `duration`, whatever arrives.
  void RunFor(std::chrono::milliseconds duration) {
    ui_.RunUntil([] { return false; }, duration);
  }

  const int threads_at_start_ = ThreadCount();
  QueueDispatcher ui_;
  std::unique_ptr<PtyPeer> peer_ = std::make_unique<PtyPeer>();
  SerialPort port_{ui_, Resolver()};
  std::string received_;
  std::vector<int> counts_;
};

}  // namespace varnel::testing
