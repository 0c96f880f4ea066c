#include "form/main_form.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "clock/clock_packet.h"
#include "clock/local_clock_text.h"
#include "clock/report_gatherer.h"
#include "serial/com_names.h"
#include "serial/display_baud_rate.h"

namespace varnel {

std::string PacketBuffer;

namespace {

// A device that streams bytes without ever sending "*" would otherwise make PacketBuffer grow
// for as long as the port stays open. Any bound above the 20 characters of a packet accepts the
// same packets: a text longer than 20 is never accepted, and only a "*" can start one again.
constexpr std::size_t kPacketBufferLimit = 256;

constexpr int kTimerIntervalMs = 1000;

void GatherByte(unsigned char byte, TMainForm& form) {
  if (byte == kStartMark) {
    PacketBuffer.assign(1, kStartMark);
  } else if (byte >= kFirstPrintable) {
    if (PacketBuffer.size() >= kPacketBufferLimit) {
      PacketBuffer.clear();
    } else {
      PacketBuffer.push_back(static_cast<char>(byte));
    }
  } else if (byte == kCarriageReturn) {
    form.AnalysisPacket(PacketBuffer);
  }
}

}  // namespace

TMainForm::TMainForm(MainFormParts parts) : parts_(std::move(parts)) {
  parts_.ComPort1.SetOnRxChar([this](int count) { ComPort1RxChar(count); });
}

TMainForm::~TMainForm() {
  // The port may outlive the window; an event it still hands over must not reach a form that
  // is gone. Then the port is closed with the window, as the user expects of the program.
  parts_.ComPort1.SetOnRxChar([](int) {});
  try {
    parts_.ComPort1.Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): nobody is left to show it to
  }
}

void TMainForm::FormCreate() {
  parts_.Timer1.SetEnabled(false);
  parts_.ClosePort.SetEnabled(false);
  parts_.OpenPort.SetEnabled(false);
  parts_.UpdateClock.SetEnabled(false);
  parts_.SystemClock.SetText("");
  parts_.TargetClock.SetText("");
  // Both clock fields stay disabled for the life of the window: shown greyed, never focused.
  parts_.SystemClock.SetEnabled(false);
  parts_.TargetClock.SetEnabled(false);
  parts_.ComboPort.SetEnabled(true);
  // Starting the timer just after a change of second puts every tick shortly after one.
  WaitForNextSecond();
  parts_.Timer1.SetInterval(kTimerIntervalMs);
  parts_.Timer1.SetEnabled(true);
}

void TMainForm::ComboPortDropDown() {
  ComboBoxControl& list = parts_.ComboPort;
  for (int number = 1; number <= kWindowPortCount; ++number) {
    const std::string name = ComName(number);
    const bool present = parts_.ProbePort(name);
    int found = -1;
    for (int i = 0; i < list.ItemCount(); ++i) {
      if (list.Item(i) == name) {
        found = i;
        break;
      }
    }
    if (!present && found >= 0) {
      list.DeleteItem(found);
    } else if (present && found < 0) {
      list.AddItem(name);
    }
  }
}

void TMainForm::ComboPortChange() { parts_.OpenPort.SetEnabled(true); }

void TMainForm::OpenPortClick() {
  parts_.ClosePort.SetEnabled(true);
  const std::string name = parts_.ComboPort.Text();
  parts_.ComPort1.SetPort(name);
  parts_.ComPort1.SetBaudRate(kDisplayBaudRate);
  parts_.ComPort1.Open();
  parts_.ComboPort.SetEnabled(false);
  parts_.OpenPort.SetEnabled(false);
  parts_.ClosePort.SetEnabled(true);
  parts_.UpdateClock.SetEnabled(true);
}

void TMainForm::ClosePortClick() {
  // A last received-characters event may be served inside Close; the fields are cleared only
  // afterwards, so a packet accepted then does not stay on show.
  parts_.ComPort1.Close();
  parts_.ClosePort.SetEnabled(false);
  parts_.ComboPort.SetEnabled(true);
  parts_.OpenPort.SetEnabled(true);
  parts_.UpdateClock.SetEnabled(false);
  parts_.SystemClock.SetText("");
  parts_.TargetClock.SetText("");
}

void TMainForm::UpdateClockClick() {
  WaitForNextSecond();
  // Read afresh: the time sent is the one just after the change of second.
  UpdateTargetClock(LocalClockText());
}

void TMainForm::UpdateTargetClock(const std::string& local_clock_text) {
  const std::string packet = BuildClockPacket(local_clock_text);
  // One write per byte; a byte whose write ran out of time is passed over, so the count that
  // comes back is not looked at. A failed write throws and ends the packet there.
  for (const char& byte : packet) {
    parts_.ComPort1.Write(&byte, 1);
  }
}

void TMainForm::Timer1Timer() { parts_.SystemClock.SetText(LocalClockText()); }

void TMainForm::ComPort1RxChar(int Count) {
  const std::string received = parts_.ComPort1.ReadStr(Count);
  for (const char byte : received) {
    GatherByte(static_cast<unsigned char>(byte), *this);
  }
}

void TMainForm::AnalysisPacket(const std::string& packet) {
  const std::optional<std::string> target_clock = DecodeClockPacket(packet);
  if (target_clock) {
    parts_.TargetClock.SetText(*target_clock);
  }
}

}  // namespace varnel
