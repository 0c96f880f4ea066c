// Drives VarnelSetupClock.exe like a user, inside the same Wine session, while
// run_win32_e2e.py runs varnel-simdisplay at the far end of COM5:
//
//   win32_simdisplay_driver.exe APP.exe SYNC_DIR
//
// The display starts an hour behind the PC. SYNC_DIR is a folder both sides see: the driver
// leaves "unplug" there while the port is open and waits for the runner's "unplugged" (the
// display is gone); after closing the port it leaves "plug-in" and waits for "plugged-in" (a new
// display on a new terminal behind the same COM5).
// Exits 0 when every check held, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_session.h"
#include "ui/win32/control_ids.h"

namespace {

using namespace varnel::uitest;
using namespace varnel::win32;

// The PC's local time `offset_s` seconds on, as "dd/mm/yyyy,hh:nn:ss".
std::string PcClockText(LONGLONG offset_s) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(offset_s * 10'000'000LL);
  FILETIME moved{};
  moved.dwLowDateTime = ticks.LowPart;
  moved.dwHighDateTime = ticks.HighPart;
  FILETIME local{};
  SYSTEMTIME t{};
  FileTimeToLocalFileTime(&moved, &local);
  FileTimeToSystemTime(&local, &t);
  char text[32];
  static_cast<void>(std::snprintf(text, sizeof text, "%02u/%02u/%04u,%02u:%02u:%02u", t.wDay,
                                  t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond));
  return text;
}

// True when `text` is the PC clock moved by `offset_s`, give or take a second.
bool ShowsPcClock(const std::string& text, LONGLONG offset_s) {
  for (LONGLONG off = offset_s - 1; off <= offset_s + 1; ++off) {
    if (text == PcClockText(off)) {
      return true;
    }
  }
  return false;
}

// Waits for the Target Clock to agree with the PC clock moved by `offset_s`, then follows the
// next few reports: each must agree too.
void ExpectReportsAt(HWND target_clock, LONGLONG offset_s, const std::string& when) {
  const bool agreed = WaitUntil([&] { return ShowsPcClock(WindowText(target_clock), offset_s); });
  if (!Expect(agreed, "Target Clock " + when + " is the PC clock " + std::to_string(offset_s) +
                          " s on, within a second (shows " + Quoted(WindowText(target_clock)) +
                          ", PC " + Quoted(PcClockText(0)) + ")")) {
    return;
  }
  for (int report = 0; report < 3; ++report) {
    const std::string seen = WindowText(target_clock);
    if (!Expect(WaitUntil([&] { return WindowText(target_clock) != seen; }),
                "the display keeps reporting " + when)) {
      return;
    }
    const std::string shown = WindowText(target_clock);
    Expect(ShowsPcClock(shown, offset_s),
           "report " + Quoted(shown) + " " + when + " agrees (PC " + Quoted(PcClockText(0)) + ")");
  }
}

struct Controls {
  HWND window;
  HWND combo_port;
  HWND open_port;
  HWND close_port;
  HWND target_clock;
  HWND update_clock;
};

// Enabled states of the list and the three buttons, as "E"/"D".
std::string States(const Controls& c) {
  std::string states;
  for (const HWND control : {c.combo_port, c.open_port, c.close_port, c.update_clock}) {
    states += states.empty() ? "" : " ";
    states += IsWindowEnabled(control) != FALSE ? 'E' : 'D';
  }
  return states;
}

void ExpectStates(const Controls& c, const std::string& expected, const std::string& when) {
  const std::string states = States(c);
  Expect(states == expected, "list/Open/Close/Update " + expected + " " + when +
                                 (states == expected ? "" : " (is " + states + ")"));
}

// Drops the list down (which probes the ports), expects COM5 alone and picks it.
void PickCom5(const Controls& c) {
  SendMessageA(c.combo_port, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageA(c.combo_port, CB_SHOWDROPDOWN, FALSE, 0);
  const std::vector<std::string> items = ComboItems(c.combo_port);
  Expect(items == std::vector<std::string>{"COM5"},
         "the list offers COM5 only (" + std::to_string(items.size()) + " items)");
  SendMessageA(c.combo_port, CB_SETCURSEL, 0, 0);
  SendMessageA(c.window, WM_COMMAND, MAKEWPARAM(kComboPortId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(c.combo_port));
}

// Leaves `request` for the runner and waits for its `answer`.
bool AskRunner(const std::string& sync_dir, const char* request, const char* answer) {
  Touch(sync_dir + "/" + request);
  return Expect(WaitUntil([&] { return FileExists(sync_dir + "/" + answer); }),
                std::string("the runner answered ") + Quoted(request));
}

int Drive(const std::string& app_path, const std::string& sync_dir) {
  AppProcess app(app_path);
  if (!Expect(app.Started(), "program started")) {
    return 1;
  }
  const HWND window = app.WaitForWindow(kMainWindowCaption);
  if (!Expect(window != nullptr, "window found")) {
    return 1;
  }
  const Controls c{window,
                   GetDlgItem(window, kComboPortId),
                   GetDlgItem(window, kOpenPortId),
                   GetDlgItem(window, kClosePortId),
                   GetDlgItem(window, kTargetClockId),
                   GetDlgItem(window, kUpdateClockId)};

  PickCom5(c);
  Expect(Click(c.open_port), "Open clicked");
  ExpectStates(c, "D D E E", "once open");
  ExpectReportsAt(c.target_clock, -3600, "before Update");

  Expect(Click(c.update_clock), "Update clicked");
  ExpectReportsAt(c.target_clock, 0, "after Update");

  Expect(Click(c.close_port), "Close clicked");
  ExpectStates(c, "E E D D", "once closed");
  Expect(WindowText(c.target_clock).empty(), "Target Clock cleared by Close");

  Expect(Click(c.open_port), "Open clicked again");
  ExpectStates(c, "D D E E", "once open again");
  ExpectReportsAt(c.target_clock, 0, "after opening again");

  // The display is unplugged while the port is open; the window stays usable.
  if (!AskRunner(sync_dir, "unplug", "unplugged")) {
    return 1;
  }
  Expect(Click(c.close_port), "Close clicked after the display vanished");
  ExpectStates(c, "E E D D", "once closed after the display vanished");
  Expect(WindowText(c.target_clock).empty(), "Target Clock cleared by that Close");
  Expect(app.FindDialog() == nullptr, "no error box after the display vanished");

  // Plugged in again, on a new terminal behind the same COM5: a new display, an hour behind.
  if (!AskRunner(sync_dir, "plug-in", "plugged-in")) {
    return 1;
  }
  PickCom5(c);
  Expect(Click(c.open_port), "Open clicked on the display come back");
  ExpectStates(c, "D D E E", "once open on the display come back");
  ExpectReportsAt(c.target_clock, -3600, "on the display come back");
  Expect(Click(c.close_port), "Close clicked at the end");

  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD exit_code = 1;
  const bool ended = app.WaitForExit(kPatience, exit_code);
  Expect(ended && exit_code == 0,
         "closing the window ends the program (exit code " + std::to_string(exit_code) + ")");
  return FailureCount() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    static_cast<void>(std::fprintf(stderr, "usage: win32_simdisplay_driver APP.exe SYNC_DIR\n"));
    return 2;
  }
  return Drive(argv[1], argv[2]);
}
