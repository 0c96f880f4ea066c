// Drives VarnelSetupClock.exe the way a user does, inside the same Wine session, while
// run_ui_test.py plays the clock display on the far end of COM5:
//
//   ui_driver.exe APP.exe SYNC_DIR
//
// SYNC_DIR is a folder both sides see: the driver leaves "port-closed" there once the program
// has closed the port, and waits for the runner's "port-gone" after it has taken COM5 away.
// Exits 0 when every check held, 1 otherwise.
#include <objbase.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "accessible_name.h"
#include "app_session.h"
#include "ui/win32/control_ids.h"

namespace {

using namespace varnel::uitest;
using namespace varnel::win32;

bool ExpectText(HWND control, const std::string& expected, const std::string& what) {
  const std::string actual = WindowText(control);
  return Expect(actual == expected, what + " is " + Quoted(expected) +
                                        (actual == expected ? "" : " (is " + Quoted(actual) + ")"));
}

bool WaitForText(HWND control, const std::string& expected, const std::string& what) {
  WaitUntil([&] { return WindowText(control) == expected; });
  return ExpectText(control, expected, what);
}

// "dd/mm/yyyy,hh:nn:ss" with whatever separators the regional settings give.
bool IsLocalClockText(const std::string& text) {
  if (text.size() != 19 || text[10] != ',') {
    return false;
  }
  for (const std::size_t digit : {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (std::isdigit(static_cast<unsigned char>(text[digit])) == 0) {
      return false;
    }
  }
  return true;
}

// System Clock shows the PC clock and moves on by itself.
void ExpectSystemClockTicking(HWND system_clock, const std::string& when) {
  std::string first;
  WaitUntil([&] { return IsLocalClockText(first = WindowText(system_clock)); });
  if (!Expect(IsLocalClockText(first),
              "System Clock shows the PC clock " + when + " (" + Quoted(first) + ")")) {
    return;
  }
  std::string next;
  WaitUntil([&] {
    next = WindowText(system_clock);
    return IsLocalClockText(next) && next != first;
  });
  Expect(IsLocalClockText(next) && next != first,
         "System Clock moves on " + when + " (" + Quoted(first) + " -> " + Quoted(next) + ")");
}

struct Controls {
  HWND combo_port;
  HWND open_port;
  HWND close_port;
  HWND system_clock;
  HWND target_clock;
  HWND update_clock;
};

// Enabled states of the list and the three buttons; the clock fields are disabled throughout.
void ExpectState(const Controls& c, const std::string& state, bool combo, bool open, bool close,
                 bool update) {
  const auto enabled = [](HWND control) { return IsWindowEnabled(control) != FALSE; };
  const bool held = enabled(c.combo_port) == combo && enabled(c.open_port) == open &&
                    enabled(c.close_port) == close && enabled(c.update_clock) == update &&
                    !enabled(c.system_clock) && !enabled(c.target_clock);
  const auto mark = [](bool on) { return on ? 'E' : 'D'; };
  std::string seen = "list ";
  seen += mark(enabled(c.combo_port));
  seen += " open ";
  seen += mark(enabled(c.open_port));
  seen += " close ";
  seen += mark(enabled(c.close_port));
  seen += " update ";
  seen += mark(enabled(c.update_clock));
  seen += " clocks ";
  seen += mark(enabled(c.system_clock));
  seen += mark(enabled(c.target_clock));
  Expect(held, "state " + state + " (" + seen + ")");
}

std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) {
    joined += (joined.empty() ? "" : ", ") + item;
  }
  return "[" + joined + "]";
}

void ExpectLayout(HWND window) {
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  Expect((style & WS_THICKFRAME) == 0 && (style & WS_MINIMIZEBOX) != 0 &&
             (style & WS_MAXIMIZEBOX) != 0 && (style & WS_SYSMENU) != 0,
         "fixed border with system menu, minimise and maximise");
  RECT client{};
  GetClientRect(window, &client);
  Expect(client.right == 329 && client.bottom == 172, "client area 329 x 172 at 96 DPI (is " +
                                                          std::to_string(client.right) + " x " +
                                                          std::to_string(client.bottom) + ")");
  const struct {
    ControlId id;
    const char* caption;
  } captions[] = {
      {kGroupBox3Id, "Target (Varnel) Communication Port"},
      {kLabel1Id, "Com Port"},
      {kLabel2Id, "System Clock"},
      {kLabel14Id, "Target Clock"},
      {kOpenPortId, "Open"},
      {kClosePortId, "Close"},
      {kUpdateClockId, "Update"},
  };
  for (const auto& caption : captions) {
    ExpectText(GetDlgItem(window, caption.id), caption.caption, "caption");
  }
}

// A screen reader names each field and the list by the label before it, so the two clock fields
// can be told apart. Windows' oleacc takes an edit's or a list's name from the static control just
// before it in z-order; Wine's oleacc does so for edits only (it leaves lists unnamed), so the
// list is checked by that order alone.
void ExpectAccessibleNames(HWND window) {
  const struct {
    ControlId id;
    const char* name;
    bool named_by_wine;
  } named[] = {
      {kComboPortId, "Com Port", false},
      {kSystemClockId, "System Clock", true},
      {kTargetClockId, "Target Clock", true},
  };
  for (const auto& control : named) {
    const HWND handle = GetDlgItem(window, control.id);
    const HWND before = GetWindow(handle, GW_HWNDPREV);
    const std::string label =
        before != nullptr && ClassName(before) == "Static" ? WindowText(before) : "<no label>";
    Expect(label == control.name, std::string("the label just before it in z-order is ") +
                                      Quoted(control.name) + " (" + Quoted(label) + ")");
    if (control.named_by_wine) {
      const std::string name = AccessibleName(handle);
      Expect(name == control.name,
             std::string("oleacc names it ") + Quoted(control.name) + " (" + Quoted(name) + ")");
    }
  }
}

std::string ControlName(const Controls& c, HWND control) {
  const struct {
    HWND window;
    const char* name;
  } names[] = {{c.combo_port, "the list"},       {c.open_port, "Open"},
               {c.close_port, "Close"},          {c.system_clock, "System Clock"},
               {c.target_clock, "Target Clock"}, {c.update_clock, "Update"}};
  for (const auto& entry : names) {
    if (entry.window == control) {
      return entry.name;
    }
  }
  return control == nullptr ? "nothing" : "another window (" + ClassName(control) + ")";
}

// The key goes to the window; then the focus must settle on `expected`.
bool ExpectFocusAfter(const Controls& c, HWND window, const std::string& keys, HWND expected) {
  WaitUntil([&] { return FocusedWindow(window) == expected; }, 5000);
  const HWND focus = FocusedWindow(window);
  return Expect(focus == expected,
                keys + ": the focus is on " + ControlName(c, expected) +
                    (focus == expected ? "" : " (is on " + ControlName(c, focus) + ")"));
}

bool Dropped(HWND combo) { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }

// The whole road without a mouse: the list opened with F4 and Alt+Down and picked with the
// arrows, the buttons reached with Tab and Shift+Tab and pressed with Enter. A button disabled by
// its own press hands the focus on, as in a dialog.
void DriveByKeyboard(const Controls& c, HWND window) {
  SetForegroundWindow(window);
  ExpectFocusAfter(c, window, "at start", c.combo_port);

  PressKey(VK_F4);
  Expect(WaitUntil([&] { return Dropped(c.combo_port); }, 5000), "F4 opens the list");
  const std::vector<std::string> items = ComboItems(c.combo_port);
  Expect(items == std::vector<std::string>{"COM5"}, "the list offers COM5 only " + Joined(items));
  PressKey(VK_ESCAPE);
  Expect(WaitUntil([&] { return !Dropped(c.combo_port); }, 5000), "Escape closes the list");
  ExpectState(c, "Started (nothing picked)", true, false, false, false);

  PressKey(VK_DOWN, {VK_MENU});
  Expect(WaitUntil([&] { return Dropped(c.combo_port); }, 5000), "Alt+Down opens the list");
  PressKey(VK_DOWN);
  PressKey(VK_RETURN);
  WaitUntil([&] { return !Dropped(c.combo_port) && IsWindowEnabled(c.open_port) != FALSE; }, 5000);
  Expect(!Dropped(c.combo_port) && SendMessageA(c.combo_port, CB_GETCURSEL, 0, 0) == 0,
         "Down and Enter pick COM5 and close the list");
  ExpectState(c, "Port picked", true, true, false, false);
  ExpectFocusAfter(c, window, "after the pick", c.combo_port);

  PressKey(VK_TAB);
  ExpectFocusAfter(c, window, "Tab", c.open_port);
  PressKey(VK_RETURN);
  WaitUntil([&] { return IsWindowEnabled(c.update_clock) != FALSE; });
  ExpectState(c, "Open", false, false, true, true);
  ExpectFocusAfter(c, window, "Enter on Open", c.close_port);

  PressKey(VK_TAB);
  ExpectFocusAfter(c, window, "Tab past the disabled clock fields", c.update_clock);
  PressKey(VK_RETURN);  // the display checks the packet, then answers with its own clock
  WaitForText(c.target_clock, "31/12/2099,23:59:59", "Target Clock after the display's packet");

  // Close pressed while Update has the focus (as a shortcut would): Update goes off and hands the
  // focus on.
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(kClosePortId, BN_CLICKED),
               reinterpret_cast<LPARAM>(c.close_port));
  ExpectState(c, "Closed", true, true, false, false);
  ExpectText(c.target_clock, "", "Target Clock after Close");
  ExpectFocusAfter(c, window, "Close while Update has the focus", c.combo_port);

  PressKey(VK_TAB);
  ExpectFocusAfter(c, window, "Tab", c.open_port);
  PressKey(VK_RETURN);
  WaitUntil([&] { return IsWindowEnabled(c.update_clock) != FALSE; });
  ExpectState(c, "Open again", false, false, true, true);
  ExpectFocusAfter(c, window, "Enter on Open", c.close_port);
  PressKey(VK_TAB, {VK_SHIFT});
  ExpectFocusAfter(c, window, "Shift+Tab wraps round past the disabled list", c.update_clock);
  PressKey(VK_TAB);
  ExpectFocusAfter(c, window, "Tab wraps round", c.close_port);
  PressKey(VK_RETURN);
  WaitUntil([&] { return IsWindowEnabled(c.open_port) != FALSE; });
  ExpectState(c, "Closed", true, true, false, false);
  ExpectFocusAfter(c, window, "Enter on Close", c.combo_port);
}

// On a screen of 144 DPI every length of the layout grows by half.
void ExpectScaledLayout(const std::string& app_path) {
  HKEY key = nullptr;
  if (!Expect(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS,
              "screen set to 144 DPI")) {
    return;
  }
  const DWORD dpi = 144;
  RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  RegCloseKey(key);

  AppProcess app(app_path);
  const HWND window = app.WaitForWindow(kMainWindowCaption);
  if (!Expect(window != nullptr, "window found at 144 DPI")) {
    return;
  }
  RECT client{};
  GetClientRect(window, &client);
  Expect(client.right == 494 && client.bottom == 258, "client area 494 x 258 at 144 DPI (is " +
                                                          std::to_string(client.right) + " x " +
                                                          std::to_string(client.bottom) + ")");
  RECT update{};
  GetWindowRect(GetDlgItem(window, kUpdateClockId), &update);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&update), 2);
  Expect(update.left == 192 && update.top == 209 && update.right - update.left == 113 &&
             update.bottom - update.top == 38,
         "Update button at 192,209 size 113 x 38 at 144 DPI (is " + std::to_string(update.left) +
             "," + std::to_string(update.top) + " size " +
             std::to_string(update.right - update.left) + " x " +
             std::to_string(update.bottom - update.top) + ")");
  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD exit_code = 1;
  Expect(app.WaitForExit(kPatience, exit_code), "closing the window ends the program");
}

int Drive(const std::string& app_path, const std::string& sync_dir) {
  AppProcess app(app_path);
  if (!Expect(app.Started(), "program started")) {
    return 1;
  }
  const HWND window = app.WaitForWindow(kMainWindowCaption);
  if (!Expect(window != nullptr, "window found by its caption \"Varnel Setup Clock\"")) {
    return 1;
  }
  const Controls c{GetDlgItem(window, kComboPortId),   GetDlgItem(window, kOpenPortId),
                   GetDlgItem(window, kClosePortId),   GetDlgItem(window, kSystemClockId),
                   GetDlgItem(window, kTargetClockId), GetDlgItem(window, kUpdateClockId)};
  ExpectLayout(window);
  ExpectAccessibleNames(window);

  ExpectState(c, "Started", true, false, false, false);
  ExpectText(c.target_clock, "", "Target Clock at start");
  ExpectSystemClockTicking(c.system_clock, "after start");

  DriveByKeyboard(c, window);

  // COM5 goes away; opening it again fails with the port layer's message.
  Touch(sync_dir + "/port-closed");
  if (!Expect(WaitUntil([&] { return FileExists(sync_dir + "/port-gone"); }),
              "the runner took COM5 away")) {
    return 1;
  }
  PostClick(c.open_port);
  HWND box = nullptr;
  WaitUntil([&] { return (box = app.FindDialog()) != nullptr; });
  if (Expect(box != nullptr, "error box shown")) {
    const std::vector<std::string> texts = ChildTexts(box, "Static");
    bool message_found = false;
    for (const std::string& text : texts) {
      message_found = message_found || text == "Unable to open com port (win error code: 2)";
    }
    Expect(message_found,
           "error box says \"Unable to open com port (win error code: 2)\" " + Joined(texts));
    ExpectText(box, "Varnelsetupclock", "error box title");
    ExpectSystemClockTicking(c.system_clock, "while the error box is open");
    PostClick(GetDlgItem(box, IDOK));
    Expect(WaitUntil([&] { return !IsWindow(box); }), "OK dismisses the error box");
  }
  ExpectState(c, "Open failed", true, true, true, false);

  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD exit_code = 1;
  const bool ended = app.WaitForExit(kPatience, exit_code);
  Expect(ended && exit_code == 0,
         "closing the window ends the program (exit code " + std::to_string(exit_code) + ")");

  ExpectScaledLayout(app_path);
  return FailureCount() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    static_cast<void>(std::fprintf(stderr, "usage: ui_driver APP.exe SYNC_DIR\n"));
    return 2;
  }
  CoInitialize(nullptr);  // for the accessible objects
  const int status = Drive(argv[1], argv[2]);
  CoUninitialize();
  return status;
}
