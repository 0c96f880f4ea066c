// The Update button: the set-clock packet for the second that has just begun, one byte a write.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "clock/local_clock_text.h"
#include "fake_form_fixture.h"
#include "serial/serial_error.h"

namespace varnel::testing {
namespace {

using ClockUpdate = FakeFormTest;

TEST_F(ClockUpdate, PressedMidSecondSendsTheNextSecondFromJustAfterItsStart) {
  OpenCom3();
  clock.now = At(2024, 3, 5, 14, 7, 9, 300'000'000);

  ui.Run([this] { form.UpdateClockClick(); });

  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(port.WrittenText(), "*1:00=050324,140710#\r\n");
  ASSERT_EQ(port.written.size(), 22u);
  for (const FakeComPort::WrittenByte& w : port.written) {
    EXPECT_EQ(w.count, 1);
  }
  // The first byte went out just after the change of second, not before it and not a slice of
  // a sleep later: the fake clock moves a microsecond per reading.
  const LocalDateTime first = port.written.front().at;
  EXPECT_EQ(first.second, 10);
  EXPECT_LT(first.nanosecond, 100'000);
  EXPECT_EQ(port.written.back().at.second, 10);
  EXPECT_EQ(ui.States(), "DDEE");
}

TEST_F(ClockUpdate, PressedAtMidnightSendsTheNewDay) {
  OpenCom3();
  clock.now = At(2024, 12, 31, 23, 59, 59, 990'000'000);
  clock.on_read = [this](LocalDateTime& now) {
    clock.Advance(std::chrono::microseconds(1));
    if (now.hour == 0 && now.minute == 0 && now.second == 0 && now.day == 31) {
      now = At(2025, 1, 1, 0, 0, 0, now.nanosecond);
    }
  };
  form.UpdateClockClick();
  EXPECT_EQ(port.WrittenText(), "*1:00=010125,000000#\r\n");
}

TEST_F(ClockUpdate, ABytesTimeOutDoesNotStopTheRestOfThePacket) {
  OpenCom3();
  port.timed_out_writes = {0, 6, 21};
  ui.Run([this] { form.UpdateTargetClock("05/03/2024,14:07:10"); });
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(port.write_calls, 22);
  EXPECT_EQ(port.WrittenText(), "1:00=50324,140710#\r");  // "*", "0" and LF lost
}

// A write refused in the middle of the packet: one error box, the bytes before it sent, none
// after; the window stays open and a second press sends the whole packet.
TEST_F(ClockUpdate, AFailingWriteEndsThePacketThereAndIsShownOnce) {
  OpenCom3();
  clock.now = At(2024, 3, 5, 14, 7, 9, 300'000'000);
  port.failing_write = 8;
  port.write_error = SerialError(kWriteFailed, 1117);

  ui.Run([this] { form.UpdateClockClick(); });
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{"WriteFile function failed (win error code: 1117)"});
  EXPECT_EQ(port.write_calls, 9);
  EXPECT_EQ(port.WrittenText(), "*1:00=05");
  EXPECT_EQ(ui.States(), "DDEE");
  EXPECT_TRUE(port.Connected());

  port.ResetWrites();
  ui.Run([this] { form.UpdateClockClick(); });
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(port.WrittenText(), "*1:00=050324,140711#\r\n");
}

TEST_F(ClockUpdate, SendsWhateverSeparatorsTheRegionalSettingsUse) {
  clock.separators = {'.', '-'};
  ReloadClockSeparators();
  OpenCom3();
  clock.now = At(2024, 3, 5, 14, 7, 9, 300'000'000);
  form.UpdateClockClick();
  EXPECT_EQ(port.WrittenText(), "*1:00=050324,140710#\r\n");
  form.Timer1Timer();
  EXPECT_EQ(ui.SystemClock.Text(), "05.03.2024,14-07-10");
}

}  // namespace
}  // namespace varnel::testing
