// The program's one window on plain Win32: it creates the controls, owns the port and the form,
// and forwards every event to the matching TMainForm handler the way the application object
// does (an error that escapes a handler ends it and shows the error box).
#pragma once

#include <windows.h>

#include <array>
#include <memory>

#include "form/main_form.h"
#include "serial/serial_port.h"
#include "ui/win32/dpi_scaling.h"
#include "ui/win32/window_dispatcher.h"
#include "ui/win32/window_layout.h"

namespace varnel::win32 {

class MainWindow {
 public:
  // Creates the window hidden, with its controls, its port and its form.
  explicit MainWindow(HINSTANCE instance);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool Created() const { return form_ != nullptr; }

  // Runs FormCreate, shows the window and runs the message loop until the window is closed;
  // returns the exit code.
  int Run(int show_command);

 private:
  struct FormControls;
  using Handler = void (TMainForm::*)();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  bool CreateControls(HINSTANCE instance);
  void ApplyDpi(UINT dpi);
  void FitComboPort();
  SIZE WindowSize() const;
  void PlaceAtDesktopCentre();
  void OnCommand(int id, int code);
  void RunFormHandler(Handler handler);
  void PressFocusedButton();
  void MoveFocusOffDisabled(HWND had_focus);
  HWND NextTabStop(HWND from) const;
  void ClosePortAtExit();
  void FocusControl();
  HWND Control(ControlId id) const;

  HWND window_ = nullptr;
  UINT dpi_ = kDesignDpi;
  HFONT base_font_ = nullptr;
  HFONT group_font_ = nullptr;
  HWND last_focus_ = nullptr;
  std::array<HWND, kControlLayout.size()> controls_{};
  WindowDispatcher dispatcher_;
  std::unique_ptr<FormControls> parts_;
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace varnel::win32
