// Control identifiers of the main window, shared with the test driver that finds the controls by
// id. They stay clear of IDOK and IDCANCEL, which the dialog manager sends for Enter and Escape.
#pragma once

namespace varnel::win32 {

// In the order the controls are created (window_layout.h).
enum ControlId : int {
  kGroupBox3Id = 100,
  kLabel1Id,
  kComboPortId,
  kOpenPortId,
  kClosePortId,
  kLabel2Id,
  kSystemClockId,
  kLabel14Id,
  kTargetClockId,
  kUpdateClockId,
};

inline constexpr const char kMainWindowCaption[] = "Varnel Setup Clock";

}  // namespace varnel::win32
