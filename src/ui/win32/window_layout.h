// The main window's controls: class, style, caption and place, in pixels at 96 DPI. Every child
// sits inside the group box, which starts at the client area's origin, so group-box coordinates
// and window coordinates are the same numbers.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

#include "ui/win32/control_ids.h"

namespace varnel::win32 {

inline constexpr int kClientWidth = 329;
inline constexpr int kClientHeight = 172;

inline constexpr DWORD kMainWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD kMainWindowExStyle = 0;

// Rows the port list shows when dropped down before it scrolls.
inline constexpr int kComboPortVisibleRows = 8;

struct ControlLayout {
  ControlId id;
  const char* window_class;
  const char* caption;
  DWORD style;
  DWORD ex_style;
  int left;
  int top;
  int width;
  int height;  // for the combo box: its height when closed
};

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kLabel = kChild | SS_LEFT | SS_NOPREFIX;
inline constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
inline constexpr DWORD kReadOnlyEdit = kChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;

// Creation order is z-order: the tab order of the controls that take the focus, and each label
// just before the control it names, which is where screen readers (MSAA) take the name of an
// edit or a list from.
inline constexpr std::array<ControlLayout, 10> kControlLayout{{
    {kGroupBox3Id, "BUTTON", "Target (Varnel) Communication Port", kChild | BS_GROUPBOX, 0, 0, 0,
     kClientWidth, kClientHeight},
    {kLabel1Id, "STATIC", "Com Port", kLabel, 0, 15, 30, 64, 16},
    {kComboPortId, "COMBOBOX", "", kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT,
     0, 121, 22, 192, 24},
    {kOpenPortId, "BUTTON", "Open", kButton, 0, 15, 141, 76, 23},
    {kClosePortId, "BUTTON", "Close", kButton, 0, 237, 141, 75, 23},
    {kLabel2Id, "STATIC", "System Clock", kLabel, 0, 15, 59, 96, 16},
    {kSystemClockId, "EDIT", "", kReadOnlyEdit, WS_EX_CLIENTEDGE, 121, 52, 192, 24},
    {kLabel14Id, "STATIC", "Target Clock", kLabel, 0, 15, 89, 96, 16},
    {kTargetClockId, "EDIT", "", kReadOnlyEdit, WS_EX_CLIENTEDGE, 121, 82, 192, 24},
    {kUpdateClockId, "BUTTON", "Update", kButton, 0, 128, 139, 75, 25},
}};

constexpr std::size_t LayoutIndex(ControlId id) {
  return static_cast<std::size_t>(id - kGroupBox3Id);
}
constexpr const ControlLayout& LayoutOf(ControlId id) { return kControlLayout[LayoutIndex(id)]; }

constexpr bool LayoutFollowsIds() {
  for (std::size_t i = 0; i < kControlLayout.size(); ++i) {
    if (LayoutIndex(kControlLayout[i].id) != i) {
      return false;
    }
  }
  return true;
}
static_assert(LayoutFollowsIds(), "kControlLayout lists the controls in the order of their ids");

}  // namespace varnel::win32
