// Start-up, the enabled states of the controls, opening and closing the port and the errors the
// user sees on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake_form_fixture.h"
#include "serial/serial_error.h"

namespace varnel::testing {
namespace {

using MainFormStates = FakeFormTest;

TEST_F(MainFormStates, StartUpSetsTheControlsThenStartsTheTimerJustAfterASecond) {
  ui.Timer1.SetEnabled(true);
  ui.Timer1.SetInterval(55);
  ui.SystemClock.SetText("left over");
  ui.journal.clear();
  ui.stamp = [this] {
    char text[16];
    static_cast<void>(std::snprintf(text, sizeof text, "%02d.%03d", clock.now.second,
                                    clock.now.nanosecond / 1'000'000));
    return std::string(text);
  };

  form.FormCreate();

  EXPECT_EQ(ui.journal, (std::vector<std::string>{
                            "Timer1 disabled @09.300",
                            "ClosePort disabled @09.300",
                            "OpenPort disabled @09.300",
                            "UpdateClock disabled @09.300",
                            "SystemClock text= @09.300",
                            "TargetClock text= @09.300",
                            "SystemClock disabled @09.300",
                            "TargetClock disabled @09.300",
                            "ComboPort enabled @09.300",
                            "Timer1 interval=1000 @10.000",
                            "Timer1 enabled @10.000",
                        }));
  EXPECT_EQ(ui.States(), "EDDD");
  EXPECT_EQ(ui.SystemClock.Text(), "");
  EXPECT_TRUE(ui.Timer1.Enabled());
  EXPECT_EQ(ui.Timer1.Interval(), 1000);
  EXPECT_FALSE(port.Connected());

  form.Timer1Timer();
  EXPECT_EQ(ui.SystemClock.Text(), "05/03/2024,14:07:10");
}

TEST_F(MainFormStates, TheClockFieldsStayDisabledThroughEveryState) {
  form.FormCreate();
  form.ComboPortDropDown();
  ui.ComboPort.Pick("COM3");
  form.OpenPortClick();
  form.ClosePortClick();
  for (const std::string& entry : ui.journal) {
    EXPECT_NE(entry, "SystemClock enabled");
    EXPECT_NE(entry, "TargetClock enabled");
  }
  EXPECT_FALSE(ui.SystemClock.Enabled());
  EXPECT_FALSE(ui.TargetClock.Enabled());
}

// The enabled states (ComboPort, OpenPort, ClosePort, UpdateClock) along one session that goes
// through every row of the state table, including the odd ones.
TEST_F(MainFormStates, FollowTheStateTable) {
  enum class Step { kCreate, kDropDown, kPick, kOpen, kOpenFails, kClose };
  struct Row {
    const char* what;
    const char* states;
    Step step;
    bool connected;
  };
  const Row rows[] = {
      {"started", "EDDD", Step::kCreate, false},
      {"list filled", "EDDD", Step::kDropDown, false},
      {"port picked", "EEDD", Step::kPick, false},
      {"open", "DDEE", Step::kOpen, true},
      {"closed", "EEDD", Step::kClose, false},
      {"picked again: Close stays as it was", "EEDD", Step::kPick, false},
      {"open failed: Close enabled by its first step", "EEED", Step::kOpenFails, false},
      {"picked after a failure: Close still enabled", "EEED", Step::kPick, false},
      {"Close with no port open only resets", "EEDD", Step::kClose, false},
      {"open from closed", "DDEE", Step::kOpen, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    switch (row.step) {
      case Step::kCreate:
        form.FormCreate();
        break;
      case Step::kDropDown:
        form.ComboPortDropDown();
        break;
      case Step::kPick:
        ASSERT_TRUE(ui.ComboPort.Pick("COM3"));
        break;
      case Step::kOpen:
        ui.Run([this] { form.OpenPortClick(); });
        break;
      case Step::kOpenFails:
        port.open_error = SerialError(kSetCommStateFailed, 87);
        ui.Run([this] { form.OpenPortClick(); });
        break;
      case Step::kClose:
        ui.Run([this] { form.ClosePortClick(); });
        break;
    }
    EXPECT_EQ(ui.States(), row.states);
    EXPECT_EQ(port.Connected(), row.connected);
  }
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{"SetCommState function failed (win error code: 87)"});
  EXPECT_EQ(port.opens, (std::vector<std::string>{"COM3@9600", "COM3@9600"}));
}

TEST_F(MainFormStates, OpenSetsTheListedNameAndTheBaudRateBeforeEveryOpen) {
  present = {"COM3", "COM12"};
  form.FormCreate();
  form.ComboPortDropDown();
  ui.ComboPort.Pick("COM12");
  port.SetBaudRate(110);
  form.OpenPortClick();
  form.ClosePortClick();
  ui.ComboPort.Pick("COM3");
  port.SetBaudRate(19200);
  form.OpenPortClick();
  EXPECT_EQ(port.opens, (std::vector<std::string>{"COM12@9600", "COM3@9600"}));
}

// Every failing step of the open, as the port layer words it, reaches the error box unchanged
// (the texts end in ")", so no full stop is added), and leaves the port closed: retrying opens it
// for real. That includes the modem-status reading, the last step, after which a port that was
// left open would show as "Open failed" while receiving.
TEST_F(MainFormStates, AFailedOpenShowsThePortLayersTextAndLeavesThePortClosed) {
  struct Case {
    const char* step;
    unsigned long code;
    const char* shown;
  };
  const Case cases[] = {
      {kOpenFailed, 2, "Unable to open com port (win error code: 2)"},
      {kOpenFailed, 5, "Unable to open com port (win error code: 5)"},
      {kSetupCommFailed, 87, "SetupComm function failed (win error code: 87)"},
      {kSetCommStateFailed, 87, "SetCommState function failed (win error code: 87)"},
      {kSetCommTimeoutsFailed, 31, "SetCommTimeouts failed (win error code: 31)"},
      {kModemStatusFailed, 1, "GetCommModemStatus function failed (win error code: 1)"},
  };
  form.FormCreate();
  form.ComboPortDropDown();
  ui.ComboPort.Pick("COM3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ui.errors.clear();
    port.open_error = SerialError(c.step, c.code);
    ui.Run([this] { form.OpenPortClick(); });
    EXPECT_EQ(ui.errors, std::vector<std::string>{c.shown});
    EXPECT_EQ(ui.States(), "EEED");
    EXPECT_FALSE(port.Connected());

    ui.Run([this] { form.OpenPortClick(); });  // retry: the device is opened now
    EXPECT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.States(), "DDEE");
    EXPECT_TRUE(port.Connected());
    form.ClosePortClick();
  }
}

TEST_F(MainFormStates, CloseClearsBothClockFieldsAndTheNextTickRefillsTheSystemClock) {
  OpenCom3();
  form.Timer1Timer();
  port.DeviceSends("*1:00=050324,140709#\r");
  ASSERT_EQ(ui.TargetClock.Text(), "05/03/2024,14:07:09");
  ASSERT_FALSE(ui.SystemClock.Text().empty());

  ui.Run([this] { form.ClosePortClick(); });
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(ui.States(), "EEDD");
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(ui.SystemClock.Text(), "");
  EXPECT_EQ(ui.TargetClock.Text(), "");

  form.Timer1Timer();
  EXPECT_EQ(ui.SystemClock.Text(), "05/03/2024,14:07:10");
}

TEST_F(MainFormStates, ARefusedAbortOnCloseKeepsThePortOpenAndTheWindowAsItWas) {
  OpenCom3();
  form.Timer1Timer();
  port.DeviceSends("*1:00=050324,140709#\r");
  port.close_error = SerialError(kPurgeFailed, 5);

  ui.Run([this] { form.ClosePortClick(); });
  EXPECT_EQ(ui.errors, std::vector<std::string>{"PurgeComm function failed (win error code: 5)"});
  EXPECT_EQ(ui.States(), "DDEE");
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(ui.TargetClock.Text(), "05/03/2024,14:07:09");
  EXPECT_FALSE(ui.SystemClock.Text().empty());

  ui.Run([this] { form.ClosePortClick(); });  // the user tries again
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.States(), "EEDD");
  EXPECT_FALSE(port.Connected());
}

TEST_F(MainFormStates, DestroyingTheWindowClosesThePortAndUnbindsItsEvent) {
  auto window =
      std::make_unique<TMainForm>(ui.Parts(port, [](const std::string&) { return true; }));
  window->FormCreate();
  window->ComboPortDropDown();
  ui.ComboPort.Pick("COM3");
  window->OpenPortClick();
  ASSERT_TRUE(port.Connected());
  port.during_close = [this] { port.DeviceSends("*1:00=050324,140709#\r"); };

  window.reset();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(ui.TargetClock.Text(), "");  // the event served inside the close went nowhere
}

}  // namespace
}  // namespace varnel::testing
