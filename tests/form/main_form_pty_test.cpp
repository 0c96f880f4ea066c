// The window logic on the real serial port, with pseudo-terminals as the clock displays and the
// test thread as the UI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock_source.h"
#include "clock/fake_clock_source.h"
#include "form/main_form.h"
#include "form_controls.h"
#include "serial/serial_port.h"
#include "support/pty_peer.h"
#include "support/queue_dispatcher.h"

namespace varnel::testing {
namespace {

const std::string kFirst = "*1:00=050324,140709#";
const std::string kSecond = "*2:00=311299,235959#";
const std::string kFirstShown = "05/03/2024,14:07:09";
const std::string kSecondShown = "31/12/2099,23:59:59";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class MainFormOnPty : public ::testing::Test {
 protected:
  MainFormOnPty() {
    PacketBuffer.clear();
    clock.now = At(2024, 3, 5, 14, 7, 9, 300'000'000);
    clock.on_read = [this](LocalDateTime&) { clock.Advance(std::chrono::microseconds(1)); };
    devices = {{"COM3", display.Path()}, {"COM11", other_display.Path()}};
    ui.ComboPort.on_change = [this] { form->ComboPortChange(); };
  }
  ~MainFormOnPty() override {
    form.reset();
    PacketBuffer.clear();
  }

  // Only the names the test maps reach a device; no test touches a port of the machine.
  PortResolver Resolver() {
    return [this](const std::string& name) {
      const auto found = devices.find(name);
      return found == devices.end() ? std::string() : found->second;
    };
  }

  // Started, the list dropped down, COM3 picked and opened.
  void OpenCom3() {
    form->FormCreate();
    form->ComboPortDropDown();
    ASSERT_TRUE(ui.ComboPort.Pick("COM3"));
    ui.Run([this] { form->OpenPortClick(); });
    ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
    ASSERT_EQ(ui.States(), "DDEE");
    display.ReleaseSlave();
  }

  bool RunUntilShown(const std::string& text) {
    return dispatcher.RunUntil([&] { return ui.TargetClock.Text() == text; });
  }

  FakeClockSource clock;
  ScopedClockSource use_clock{clock};
  FormControls ui;
  QueueDispatcher dispatcher;
  PtyPeer display;
  PtyPeer other_display;
  std::map<std::string, std::string> devices;
  SerialPort port{dispatcher, Resolver()};
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(
      ui.Parts(port, [this](const std::string& name) { return ProbePort(name, Resolver()); }));
};

TEST_F(MainFormOnPty, ListsOpensAndShowsThePacketsTheDisplaySends) {
  OpenCom3();
  EXPECT_EQ(ui.ComboPort.Items(), (std::vector<std::string>{"COM11", "COM3"}));
  EXPECT_TRUE(port.Connected());

  display.Send("*1:00=0503");
  ASSERT_TRUE(dispatcher.RunUntil([] { return PacketBuffer == "*1:00=0503"; }));
  display.Send("24,140709#\r\n");
  ASSERT_TRUE(RunUntilShown(kFirstShown));

  ui.journal.clear();
  display.Send(kFirst + "\r\n" + kSecond + "\r\n");
  ASSERT_TRUE(RunUntilShown(kSecondShown));
  EXPECT_EQ(ui.TargetClockTexts(), (std::vector<std::string>{kFirstShown, kSecondShown}));
}

TEST_F(MainFormOnPty, UpdateWritesTheWholePacketForTheNextSecond) {
  OpenCom3();
  clock.now = At(2024, 3, 5, 14, 7, 9, 300'000'000);
  ui.Run([this] { form->UpdateClockClick(); });
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(display.Receive(22), "*1:00=050324,140710#\r\n");
}

// The display sends a packet and the watcher has handed it over, but the UI thread presses Close
// before running it: the close serves the hand-over instead of waiting for it for ever, the packet
// it brings is accepted inside the close, the field is cleared after it, and the task left in the
// queue does nothing.
TEST_F(MainFormOnPty, AHandOverPendingAtCloseIsServedAndTheFieldIsClearedAfter) {
  OpenCom3();
  display.Send(kFirst + "\r");
  ASSERT_TRUE(RunUntilShown(kFirstShown));
  display.Send(kSecond + "\r");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (dispatcher.Queued() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(dispatcher.Queued(), 0u);
  ui.journal.clear();

  ui.Run([this] { form->ClosePortClick(); });
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(ui.TargetClockTexts(), (std::vector<std::string>{kSecondShown, ""}));

  ui.journal.clear();
  dispatcher.RunPending();
  EXPECT_TRUE(ui.journal.empty());
  EXPECT_EQ(ui.TargetClock.Text(), "");
  EXPECT_EQ(ui.States(), "EEDD");
}

TEST_F(MainFormOnPty, APortHeldByAnotherProgramIsNeitherOpenedNorListed) {
  form->FormCreate();
  form->ComboPortDropDown();
  ASSERT_TRUE(ui.ComboPort.Pick("COM11"));

  QueueDispatcher other_ui;
  SerialPort other_program(other_ui, Resolver());
  other_program.SetPort("COM11");
  other_program.Open();

  ui.Run([this] { form->OpenPortClick(); });
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(StartsWith(ui.errors[0], "Unable to open com port (win error code: "))
      << ui.errors[0];
  EXPECT_EQ(ui.errors[0].back(), ')');  // shown as the port layer worded it
  EXPECT_EQ(ui.States(), "EEED");
  EXPECT_FALSE(port.Connected());

  form->ComboPortDropDown();
  EXPECT_EQ(ui.ComboPort.Items(), std::vector<std::string>{"COM3"});
  EXPECT_EQ(ui.ComboPort.Text(), "");

  other_program.Close();
  form->ComboPortDropDown();
  EXPECT_EQ(ui.ComboPort.Items(), (std::vector<std::string>{"COM11", "COM3"}));
}

TEST_F(MainFormOnPty, OpeningAGoneOrEmptyNameShowsTheMissingDeviceError) {
  form->FormCreate();
  form->ComboPortDropDown();
  ASSERT_TRUE(ui.ComboPort.Pick("COM11"));
  devices["COM11"] = "/nonexistent/varnel-test-tty";  // unplugged after the drop-down
  ui.Run([this] { form->OpenPortClick(); });

  form->ComboPortDropDown();  // the name goes, and with it the list's text
  ASSERT_EQ(ui.ComboPort.Text(), "");
  ui.Run([this] { form->OpenPortClick(); });

  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Unable to open com port (win error code: 2)",
                                                 "Unable to open com port (win error code: 2)"}));
  EXPECT_EQ(ui.States(), "EEED");
  EXPECT_FALSE(port.Connected());

  ui.Run([this] { form->ClosePortClick(); });  // Close with nothing open only resets
  EXPECT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(ui.States(), "EEDD");
}

TEST_F(MainFormOnPty, ClosingTheWindowClosesThePort) {
  OpenCom3();
  EXPECT_FALSE(ProbePort("COM3", Resolver()));
  form.reset();
  EXPECT_FALSE(port.Connected());
  EXPECT_TRUE(ProbePort("COM3", Resolver()));
}

}  // namespace
}  // namespace varnel::testing
