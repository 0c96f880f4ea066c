// Ports that open but are not really there or not really free: a serial port with no UART
// behind it, and a device that another program has open without a lock.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_presence.h"
#include "serial/posix/device_views.h"
#include "serial/posix/exclusive_tty.h"
#include "serial/serial_error.h"
#include "serial_port_fixture.h"

extern char** environ;

namespace varnel::testing {
namespace {

namespace fs = std::filesystem;

// A sysfs tree of the test's own, holding the attributes of the devices it is given.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/varnel-sysfs-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~FakeSysfs() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  void SetType(const std::string& device_path, const std::string& type,
               const std::string& device_class = "tty") {
    struct stat device {};
    ASSERT_EQ(stat(device_path.c_str(), &device), 0);
    const fs::path dir =
        fs::path(root_) / "dev" / "char" /
        (std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev)));
    fs::create_directories(dir);
    fs::create_directories(fs::path(root_) / "class" / device_class);
    fs::create_directory_symlink("../../class/" + device_class, dir / "subsystem");
    std::ofstream(dir / "type") << type;
  }
  DeviceViews Views() const { return {root_, "/proc"}; }

 private:
  std::string root_;
};

TEST(UartPresence, APortWhoseSerialCoreFoundNoUartIsNotThereAndIsNotOpened) {
  const struct {
    const char* what;
    const char* type;  // nullptr: the device has no such attribute (not a serial-core port)
    const char* device_class;
    bool no_uart;
  } cases[] = {
      {"no UART (PORT_UNKNOWN)", "0\n", "tty", true},
      {"a 16550A", "4\n", "tty", false},
      {"a type of two digits", "10\n", "tty", false},
      {"no type attribute (pty, USB adapter, CDC-ACM)", nullptr, "tty", false},
      {"an unreadable answer", "x\n", "tty", false},
      {"a type 0 of a device that is no terminal", "0\n", "misc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPeer device;
    FakeSysfs sysfs;
    if (c.type != nullptr) {
      sysfs.SetType(device.Path(), c.type, c.device_class);
    }
    EXPECT_EQ(HasNoUart(device.Path(), sysfs.Views()), c.no_uart);
    ExclusiveTty tty(sysfs.Views());
    EXPECT_EQ(tty.Acquire(device.Path()), c.no_uart ? ENODEV : 0);
    EXPECT_EQ(tty.Fd() >= 0, !c.no_uart);
  }
}

TEST(UartPresence, WhatIsNoDeviceIsNoPhantom) {
  FakeSysfs sysfs;
  EXPECT_FALSE(HasNoUart("/nonexistent/varnel-ttyS0", sysfs.Views()));
  EXPECT_FALSE(HasNoUart("/tmp", sysfs.Views()));
  // /dev/null is a character device; an attribute of its number would be no serial port's.
  EXPECT_FALSE(HasNoUart("/dev/null", sysfs.Views()));
  // The machine's own view answers too, without opening anything (a pty has no UART type).
  PtyPeer device;
  EXPECT_FALSE(HasNoUart(device.Path()));
}

// Another program with the device open and no lock taken, as `cat` or `screen` would have it:
// `sleep` with the device as its standard input, and `also` (when given) as its descriptor 3.
// It inherits nothing else of the test.
class ProgramHolding {
 public:
  explicit ProgramHolding(const std::string& device, int also = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK,
                                     0);
    if (also >= 0) {
      posix_spawn_file_actions_adddup2(&actions, also, 3);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, also >= 0 ? 4 : 3);
    char sleep_name[] = "sleep";
    char duration[] = "600";
    char* argv[] = {sleep_name, duration, nullptr};
    // Returns once the program runs, so the device is open by then.
    started_ = posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramHolding() { End(); }
  ProgramHolding(const ProgramHolding&) = delete;
  ProgramHolding& operator=(const ProgramHolding&) = delete;

  bool Started() const { return started_; }
  long Pid() const { return static_cast<long>(pid_); }
  void End() {
    if (started_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      started_ = false;
    }
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

std::vector<long> Pids(const std::vector<PortHolder>& holders) {
  std::vector<long> pids;
  pids.reserve(holders.size());
  for (const PortHolder& holder : holders) {
    pids.push_back(holder.pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

TEST(PortHolders, NamesEveryOtherProcessThatHasTheDeviceOpen) {
  PtyPeer device;  // this process holds the slave itself: never a holder of its own port
  EXPECT_TRUE(FindPortHolders(device.Path()).empty());

  ProgramHolding first(device.Path());
  ProgramHolding second(device.Path());
  ASSERT_TRUE(first.Started() && second.Started());
  const std::vector<PortHolder> holders = FindPortHolders(device.Path());
  EXPECT_EQ(Pids(holders), (std::vector<long>{std::min(first.Pid(), second.Pid()),
                                              std::max(first.Pid(), second.Pid())}));
  for (const PortHolder& holder : holders) {
    EXPECT_EQ(holder.command, "sleep");
  }
  PtyPeer other_device;
  EXPECT_TRUE(FindPortHolders(other_device.Path()).empty());

  first.End();
  EXPECT_EQ(Pids(FindPortHolders(device.Path())), std::vector<long>{second.Pid()});
  second.End();
  EXPECT_TRUE(FindPortHolders(device.Path()).empty());
  EXPECT_TRUE(FindPortHolders("/nonexistent/varnel-ttyUSB0").empty());
}

TEST(PortHolders, TheFarEndOfAPseudoTerminalIsNoHolderEvenWithTheSlaveOpen) {
  PtyPeer device;
  // A line simulator or terminal emulator: the master and a slave descriptor in one process.
  ProgramHolding far_end(device.Path(), device.MasterFd());
  ASSERT_TRUE(far_end.Started());
  EXPECT_TRUE(FindPortHolders(device.Path()).empty());
  ExclusiveTty tty;
  EXPECT_EQ(tty.Acquire(device.Path()), 0);

  // The master of another pseudo-terminal makes no far end of this one.
  PtyPeer device_b;
  ProgramHolding stranger(device.Path(), device_b.MasterFd());
  ASSERT_TRUE(stranger.Started());
  EXPECT_EQ(Pids(FindPortHolders(device.Path())), std::vector<long>{stranger.Pid()});
}

// Opens that happen together share one search of /proc: each still gets its own device's
// holders and no other's, whether it is held, free, or its far end is another process.
TEST(PortHolders, OpensTogetherEachGetTheirOwnHolders) {
  constexpr int kDevices = 12;
  std::vector<std::unique_ptr<PtyPeer>> devices;
  std::vector<std::unique_ptr<ProgramHolding>> programs;
  std::vector<std::vector<long>> expected(kDevices);
  for (int i = 0; i < kDevices; ++i) {
    devices.push_back(std::make_unique<PtyPeer>());
    if (i % 3 == 1) {  // held by a program that took no lock
      programs.push_back(std::make_unique<ProgramHolding>(devices.back()->Path()));
      ASSERT_TRUE(programs.back()->Started());
      expected[static_cast<std::size_t>(i)] = {programs.back()->Pid()};
    } else if (i % 3 == 2) {  // its far end with the slave open too: no holder
      programs.push_back(
          std::make_unique<ProgramHolding>(devices.back()->Path(), devices.back()->MasterFd()));
      ASSERT_TRUE(programs.back()->Started());
    }
  }
  for (int round = 0; round < 5; ++round) {
    std::vector<std::vector<long>> found(kDevices);
    std::vector<std::thread> openers;
    for (int i = 0; i < kDevices; ++i) {
      openers.emplace_back([&, i] {
        found[static_cast<std::size_t>(i)] =
            Pids(FindPortHolders(devices[static_cast<std::size_t>(i)]->Path()));
      });
    }
    for (std::thread& opener : openers) {
      opener.join();
    }
    EXPECT_EQ(found, expected) << "round " << round;
  }
}

TEST_F(SerialPortTest, PortOpenInAProgramWithoutALockIsHeldLikeALockedOne) {
  MakeCooked(*peer_);
  const termios before = PeerSideSettings(*peer_);
  {
    ProgramHolding other(peer_->Path());
    ASSERT_TRUE(other.Started());
    port_.SetPort("COM7");
    try {
      port_.Open();
      ADD_FAILURE() << "opened a port another program has open";
    } catch (const SerialError& error) {
      EXPECT_STREQ(error.what(), "Unable to open com port (win error code: 32)");
    }
    EXPECT_FALSE(port_.Connected());
    EXPECT_FALSE(ProbePort("COM7", Resolver()));
    EXPECT_EQ(ThreadCount(), threads_at_start_);
    ExpectSameSettings(PeerSideSettings(*peer_), before);
  }
  EXPECT_TRUE(ProbePort("COM7", Resolver()));
  EXPECT_NO_THROW(port_.Open());
  EXPECT_TRUE(port_.Connected());
}

}  // namespace
}  // namespace varnel::testing
