// Opening: line settings, exclusive use, the probe, and every open failure that can be provoked.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "serial/serial_error.h"
#include "serial_port_fixture.h"

namespace varnel::testing {
namespace {

// ErrorText runs an action and turns a SerialError into its message text, so one EXPECT_EQ checks
// both that a call failed and how it failed. A call that returns normally gives "(no error)". Any
// other exception type passes straight through to the test.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const SerialError& error) {
    return error.what();
  }
  return "(no error)";
}

// The resolver maps every name to the empty string, so no device is ever reachable. I/O on a port
// that was never opened must fail with the usual message form and code 6 each time, and must queue
// nothing for the UI.
TEST(SerialPortDefaults, StartsClosedOnCom1At9600AndRefusesIoWhileClosed) {
  QueueDispatcher ui;
  SerialPort port(ui, [](const std::string&) { return std::string(); });
  EXPECT_EQ(port.Port(), "COM1");
  EXPECT_EQ(port.BaudRate(), 9600);
  EXPECT_FALSE(port.Connected());
  // Closing a port that was never opened must not throw.
  EXPECT_NO_THROW(port.Close());

  char byte = 'x';
  EXPECT_EQ(ErrorText([&] { port.Write(&byte, 1); }),
            "WriteFile function failed (win error code: 6)");
  EXPECT_EQ(ErrorText([&] { port.ReadStr(1); }), "ReadFile function failed (win error code: 6)");
  EXPECT_EQ(ErrorText([&] { port.InputCount(); }),
            "ClearCommError function failed (win error code: 6)");
  EXPECT_EQ(ui.Queued(), 0u);
}

// Each round first puts the peer back into cooked mode. That way each Open is shown to clear the
// canonical, echo, signal and translation flags itself, rather than finding them already cleared
// by the round before.
TEST_F(SerialPortTest, OpenPutsTheLineIntoRaw8N1WithoutFlowControlAtTheBaudRate) {
  const struct {
    int baud;
    speed_t speed;
  } cases[] = {{9600, B9600}, {19200, B19200}, {115200, B115200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    MakeCooked(*peer_);
    port_.SetPort("COM7");
    port_.SetBaudRate(c.baud);
    EXPECT_EQ(port_.BaudRate(), c.baud);
    port_.Open();
    ASSERT_TRUE(port_.Connected());

    // The settings are read from the peer's side of the pty, which shares them with the side the
    // port opened.
    const termios t = PeerSideSettings(*peer_);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | IGNBRK | IGNCR |
                           INLCR | BRKINT | IGNPAR),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // VMIN and VTIME both zero make a read return at once with whatever is buffered, even when
    // nothing is.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    port_.Close();
  }
}

// Three paths are compared against the full settings taken first: a probe, an open followed by a
// close, and an open that fails on the baud rate 12345. Each must leave the device exactly as it
// was found.
TEST_F(SerialPortTest, CloseAndProbeLeaveTheDeviceWithTheSettingsItWasFoundWith) {
  // HUPCL among them: with it back, the kernel drops DTR and RTS as the device is let go.
  MakeCooked(*peer_);
  const termios found = PeerSideSettings(*peer_);
  EXPECT_TRUE(ProbePort("COM7", Resolver()));
  ExpectSameSettings(PeerSideSettings(*peer_), found);

  ReadOnRxChar();
  OpenCom7();
  EXPECT_EQ(PeerSideSettings(*peer_).c_cflag & HUPCL, 0u);  // ours while the port is open
  peer_->Send("abc");
  EXPECT_TRUE(RunUntilReceived(3));
  port_.Close();
  ExpectSameSettings(PeerSideSettings(*peer_), found);

  // An open that fails after the device was taken gives it back as found, too.
  port_.SetBaudRate(12345);
  EXPECT_THROW(port_.Open(), SerialError);
  ExpectSameSettings(PeerSideSettings(*peer_), found);
}

// A second Open on an open port returns at once. The port name set in between is never resolved,
// and data still flows through the first watcher.
TEST_F(SerialPortTest, OpenAgainWhileOpenChangesNothing) {
  ReadOnRxChar();
  OpenCom7();
  port_.SetPort("COM8");  // maps to nothing, would fail if it were opened
  EXPECT_NO_THROW(port_.Open());
  EXPECT_TRUE(port_.Connected());
  EXPECT_EQ(ThreadCount(), threads_at_start_ + 1);  // still one watcher
  peer_->Send("abc");
  EXPECT_TRUE(RunUntilReceived(3));
  EXPECT_EQ(received_, "abc");
}

// Three rounds of open, read, write and close on one object. After each close the thread count
// must be back to the fixture's starting count, so the watcher has ended by the time Close
// returns.
TEST_F(SerialPortTest, ReopensAndLeavesNoThreadBehind) {
  ReadOnRxChar();
  port_.SetPort("COM7");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    port_.Open();
    EXPECT_TRUE(port_.Connected());
    const std::string text = "round" + std::to_string(round);
    peer_->Send(text);
    received_.clear();
    EXPECT_TRUE(RunUntilReceived(text.size()));
    EXPECT_EQ(received_, text);
    EXPECT_EQ(port_.Write(text.data(), static_cast<int>(text.size())),
              static_cast<int>(text.size()));
    EXPECT_EQ(peer_->Receive(text.size()), text);
    port_.Close();
    EXPECT_FALSE(port_.Connected());
    EXPECT_EQ(ThreadCount(), threads_at_start_);
    EXPECT_NO_THROW(port_.Close());  // closing a closed port does nothing
  }
}

// TempDir makes a private directory with mkdtemp, which fills in the pattern buffer in place. The
// destructor unlinks each file it recorded first, because rmdir only removes an empty directory.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/varnel-serial-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    for (const auto& file : files_) {
      unlink(file.c_str());
    }
    rmdir(path_.c_str());
  }
  // Makes a named pipe at a fixed name inside the directory and records it so the destructor
  // removes it.
  std::string Fifo() {
    std::string fifo = path_ + "/fifo";
    mkfifo(fifo.c_str(), 0600);
    files_.push_back(fifo);
    return fifo;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// The cases cover each way an open fails. An empty name and a name outside the table resolve to
// the empty path. A missing file and a directory are refused by the open itself. /dev/null and a
// fifo open but are no terminal. The pty opens but refuses 12345.
TEST_F(SerialPortTest, EachOpenFailureHasItsTextAndLeavesTheDeviceFree) {
  TempDir temp;
  const struct {
    const char* name;
    std::string path;
    const char* error;
    int baud;
    bool exists;
  } cases[] = {
      {"", "", "Unable to open com port (win error code: 2)", 9600, false},
      {"LPT1", "", "Unable to open com port (win error code: 2)", 9600, false},
      {"COM5", temp.Path() + "/ttyUSB0", "Unable to open com port (win error code: 2)", 9600,
       false},
      {"COM6", temp.Path(), "Unable to open com port (win error code: 5)", 9600, false},
      {"COM9", "/dev/null", "SetCommState function failed (win error code: 1)", 9600, true},
      {"COM10", temp.Fifo(), "SetCommState function failed (win error code: 1)", 9600, true},
      {"COM7", peer_->Path(), "SetCommState function failed (win error code: 87)", 12345, true},
  };
  // The resolver reads this map with operator[], which yields an empty path for any name not in
  // it.
  std::map<std::string, std::string> paths;
  for (const auto& c : cases) {
    paths[c.name] = c.path;
  }
  SerialPort port(ui_, [&](const std::string& name) { return paths[name]; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.SetPort(c.name);
    port.SetBaudRate(c.baud);
    EXPECT_EQ(ErrorText([&] { port.Open(); }), c.error);
    EXPECT_FALSE(port.Connected());
    // No watcher thread may survive a failed open. The probe afterwards succeeds only for the
    // three paths that exist, which shows the failed open released what it had taken.
    EXPECT_EQ(ThreadCount(), threads_at_start_);
    // All or nothing: whatever was opened has been let go again.
    EXPECT_EQ(ProbePort(c.name, [&](const std::string& name) { return paths[name]; }), c.exists);
  }
  // The pty that refused the baud rate opens normally at a rate it has.
  port.SetPort("COM7");
  port.SetBaudRate(9600);
  EXPECT_NO_THROW(port.Open());
  EXPECT_TRUE(port.Connected());
}

// Both objects resolve COM7 to the same pty. While port_ holds it, the second open fails with code
// 32 and the probe reports the port busy. After port_ closes, both the probe and the second open
// succeed.
TEST_F(SerialPortTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
  ReadOnRxChar();
  OpenCom7();
  SerialPort second(ui_, Resolver());
  second.SetPort("COM7");
  EXPECT_EQ(ErrorText([&] { second.Open(); }), "Unable to open com port (win error code: 32)");
  EXPECT_FALSE(second.Connected());
  EXPECT_FALSE(ProbePort("COM7", Resolver()));

  // The refused opener did not disturb the first one.
  peer_->Send("still here");
  EXPECT_TRUE(RunUntilReceived(10));
  EXPECT_EQ(received_, "still here");

  port_.Close();
  EXPECT_TRUE(ProbePort("COM7", Resolver()));
  EXPECT_NO_THROW(second.Open());
  EXPECT_TRUE(second.Connected());
}

// Another program that locks the port, the way serial tools on Linux do.
class PortLockedElsewhere {
 public:
  // Opens the path nonblocking and without making it the controlling terminal, then takes an
  // exclusive flock without waiting. Locked is false if either step fails. Closing the descriptor
  // in the destructor drops the lock.
  explicit PortLockedElsewhere(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~PortLockedElsewhere() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  PortLockedElsewhere(const PortLockedElsewhere&) = delete;
  PortLockedElsewhere& operator=(const PortLockedElsewhere&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// The settings are compared while the lock is still held, so the refused open must not have
// touched them. The inner scope releases the lock before port_ opens again.
TEST_F(SerialPortTest, PortLockedByAnotherProgramIsRefusedAndLeftUntouched) {
  MakeCooked(*peer_);
  const termios before = PeerSideSettings(*peer_);
  {
    PortLockedElsewhere other(peer_->Path());
    ASSERT_TRUE(other.Locked());
    port_.SetPort("COM7");
    EXPECT_EQ(ErrorText([&] { port_.Open(); }), "Unable to open com port (win error code: 32)");
    EXPECT_FALSE(ProbePort("COM7", Resolver()));
    ExpectSameSettings(PeerSideSettings(*peer_), before);
  }
  EXPECT_NO_THROW(port_.Open());
  EXPECT_TRUE(port_.Connected());
}

// Five names map to ptys or the empty path; the other eleven map to a path that does not exist.
// Only COM3 and COM12 may be found: COM7 is held by port_, COM9 is locked by other, and COM14
// resolves to nothing. A second sweep shows the first left nothing held.
TEST_F(SerialPortTest, ProbeFindsTheFreePortsAmongSixteenNames) {
  PtyPeer com3;
  PtyPeer com12;
  PtyPeer com9_locked;
  PortLockedElsewhere other(com9_locked.Path());
  ASSERT_TRUE(other.Locked());
  const PortResolver resolver = [&](const std::string& name) -> std::string {
    const std::map<std::string, std::string> ptys = {
        {"COM3", com3.Path()},        {"COM12", com12.Path()},
        {"COM7", peer_->Path()},  // opened by port_ below
        {"COM9", com9_locked.Path()}, {"COM14", ""},
    };
    const auto pty = ptys.find(name);
    return pty != ptys.end() ? pty->second : "/nonexistent/varnel-" + name;
  };
  OpenCom7();
  const termios com3_before = PeerSideSettings(com3);

  for (int pass = 0; pass < 2; ++pass) {  // a probe leaves nothing held behind
    std::set<std::string> found;
    for (int n = 1; n <= 16; ++n) {
      const std::string name = "COM" + std::to_string(n);
      if (ProbePort(name, resolver)) {
        found.insert(name);
      }
    }
    EXPECT_EQ(found, (std::set<std::string>{"COM12", "COM3"}));
  }
  // Probing COM3 twice must leave its line and control flags as they were before.
  const termios com3_after = PeerSideSettings(com3);
  EXPECT_EQ(com3_after.c_lflag, com3_before.c_lflag);
  EXPECT_EQ(com3_after.c_cflag, com3_before.c_cflag);
  EXPECT_TRUE(port_.Connected());
}

}  // namespace
}  // namespace varnel::testing
