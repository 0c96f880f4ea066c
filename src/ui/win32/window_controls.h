// The window's controls as TMainForm sees them, realised on Win32 child windows and a window
// timer. Each adapter only forwards to the control; the rules about states live in TMainForm.
#pragma once

#include <windows.h>

#include <string>

#include "form/clock_aligned_timer.h"
#include "form/controls.h"

namespace varnel::win32 {

// Enabling and disabling, common to every kind of control.
template <class Interface>
class WindowControl : public Interface {
 public:
  explicit WindowControl(HWND window) : window_(window) {}
  void SetEnabled(bool enabled) override { EnableWindow(window_, enabled ? TRUE : FALSE); }
  bool Enabled() const override { return IsWindowEnabled(window_) != FALSE; }

 protected:
  HWND window_;
};

class WindowButton final : public WindowControl<ButtonControl> {
 public:
  using WindowControl::WindowControl;
};

class WindowEdit final : public WindowControl<EditControl> {
 public:
  using WindowControl::WindowControl;
  void SetText(const std::string& text) override;
  std::string Text() const override;
};

// A CBS_DROPDOWNLIST | CBS_SORT combo box: the control inserts each added item at its sorted
// place, and adding or deleting items sends no CBN_SELCHANGE.
class WindowComboBox final : public WindowControl<ComboBoxControl> {
 public:
  using WindowControl::WindowControl;
  int ItemCount() const override;
  std::string Item(int index) const override;
  void DeleteItem(int index) override;
  void AddItem(const std::string& text) override;
  std::string Text() const override;
};

// A WM_TIMER timer of the window, started afresh for every tick (SetTimer with the same id
// replaces the one pending); the window hands each WM_TIMER to SystemTimerElapsed.
class WindowTimer final : public ClockAlignedTimer {
 public:
  WindowTimer(HWND window, UINT_PTR id) : window_(window), id_(id) {}
  UINT_PTR Id() const { return id_; }

 private:
  void StopSystemTimer() override;
  void StartSystemTimer(int milliseconds) override;

  HWND window_;
  UINT_PTR id_;
};

}  // namespace varnel::win32
