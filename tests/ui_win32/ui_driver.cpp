// Drives VarnelSetupClock.exe the way a user does, inside the same Wine session, while
// run_ui_test.py plays the clock display on the far end of COM5:
//
//   ui_driver.exe APP.exe SYNC_DIR
//
// SYNC_DIR is a folder both sides see: the driver leaves "port-closed" there once the program
// has closed the port, and waits for the runner's "port-gone" after it has taken COM5 away.
// Exits 0 when every check held, 1 otherwise.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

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

  ExpectState(c, "Started", true, false, false, false);
  ExpectText(c.target_clock, "", "Target Clock at start");
  ExpectSystemClockTicking(c.system_clock, "after start");

  // Dropping the list down probes the ports; only COM5 leads to a device here.
  SendMessageA(c.combo_port, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageA(c.combo_port, CB_SHOWDROPDOWN, FALSE, 0);
  const std::vector<std::string> items = ComboItems(c.combo_port);
  Expect(items == std::vector<std::string>{"COM5"}, "the list offers COM5 only " + Joined(items));

  // The user picks it.
  SendMessageA(c.combo_port, CB_SETCURSEL, 0, 0);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(kComboPortId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(c.combo_port));
  ExpectState(c, "Port picked", true, true, false, false);

  Expect(Click(c.open_port), "Open clicked");
  ExpectState(c, "Open", false, false, true, true);

  // The display checks the packet, then answers with its own clock.
  Expect(Click(c.update_clock), "Update clicked");
  WaitForText(c.target_clock, "31/12/2099,23:59:59", "Target Clock after the display's packet");

  Expect(Click(c.close_port), "Close clicked");
  ExpectState(c, "Closed", true, true, false, false);
  ExpectText(c.target_clock, "", "Target Clock after Close");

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
  return Drive(argv[1], argv[2]);
}
