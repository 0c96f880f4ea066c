// The main window's logic: every event handler, the control states, the clock update and the
// packet receiver. No toolkit and no system headers: front ends forward their events here.
#pragma once

#include <functional>
#include <string>

#include "form/controls.h"
#include "serial/com_port.h"

namespace varnel {

// The received text gathered from the port, for the whole process: a "*" restarts it, bytes of
// 32 and above are appended, a carriage return hands it to AnalysisPacket. Bounded: see
// kPacketBufferLimit in main_form.cpp.
extern std::string PacketBuffer;

// Probe of one port name: true when its device can be opened right now.
using PortProbe = std::function<bool(const std::string& port_name)>;

struct MainFormParts {
  ComboBoxControl& ComboPort;
  ButtonControl& OpenPort;
  ButtonControl& ClosePort;
  EditControl& SystemClock;
  EditControl& TargetClock;
  ButtonControl& UpdateClock;
  TimerControl& Timer1;
  ComPort& ComPort1;
  PortProbe ProbePort;
};

// The controls, the timer and the port are owned by the front end and must outlive the form.
class TMainForm {
 public:
  // Binds ComPort1's received-characters event to ComPort1RxChar.
  explicit TMainForm(MainFormParts parts);
  // Unbinds the received-characters event, then closes the port if it is open (an error of that
  // close is dropped: there is no window left to show it in).
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Event handlers. Errors of the port layer propagate to the caller (the application object).
  void FormCreate();
  void ComboPortDropDown();
  void ComboPortChange();
  void OpenPortClick();
  void ClosePortClick();
  void UpdateClockClick();
  void Timer1Timer();
  void ComPort1RxChar(int Count);

  void AnalysisPacket(const std::string& packet);
  void UpdateTargetClock(const std::string& local_clock_text);

 private:
  MainFormParts parts_;
};

}  // namespace varnel
