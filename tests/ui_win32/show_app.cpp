// Shows VarnelSetupClock.exe for a screenshot (scripts/screenshot-win32), in the same Wine
// session:
//
//   ui_win32_show.exe APP.exe DONE_FILE
//
// Without a window manager Wine would show the client area alone, so it is asked to draw the
// title bar and frame itself. Once the window shows the PC clock, prints "ready LEFT TOP WIDTH
// HEIGHT" (the window's rectangle on the screen), waits until DONE_FILE exists, and closes the
// window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app_session.h"
#include "ui/win32/control_ids.h"

namespace {

using namespace varnel::uitest;

// Wine draws the caption buttons with its Marlett font, which it ships but does not install in a
// fresh prefix; without it the buttons read "0 1 r".
void InstallCaptionButtonFont() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string target = std::string(windows) + "\\Fonts\\marlett.ttf";
  if (!CopyFileA("Z:\\usr\\share\\wine\\fonts\\marlett.ttf", target.c_str(), FALSE)) {
    return;  // the caption buttons just look plainer
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                    KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    static const char kFile[] = "marlett.ttf";
    RegSetValueExA(key, "Marlett (TrueType)", 0, REG_SZ, reinterpret_cast<const BYTE*>(kFile),
                   sizeof kFile);
    RegCloseKey(key);
  }
}

void AskWineToDrawFrames() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    static const char kNo[] = "N";
    RegSetValueExA(key, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo);
    RegCloseKey(key);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    static_cast<void>(std::fprintf(stderr, "usage: ui_win32_show APP.exe DONE_FILE\n"));
    return 2;
  }
  AskWineToDrawFrames();
  InstallCaptionButtonFont();
  AppProcess app(argv[1]);
  const HWND window = app.WaitForWindow(varnel::win32::kMainWindowCaption);
  if (window == nullptr) {
    static_cast<void>(std::fprintf(stderr, "ui_win32_show: the window did not appear\n"));
    return 1;
  }
  const HWND system_clock = GetDlgItem(window, varnel::win32::kSystemClockId);
  WaitUntil([&] { return !WindowText(system_clock).empty(); });
  Sleep(500);  // let the last paint reach the screen

  RECT frame{};
  GetWindowRect(window, &frame);
  static_cast<void>(std::printf("ready %ld %ld %ld %ld\n", frame.left, frame.top,
                                frame.right - frame.left, frame.bottom - frame.top));
  static_cast<void>(std::fflush(stdout));

  const std::string done = argv[2];
  WaitUntil([&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 120000);
  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD exit_code = 1;
  return app.WaitForExit(kPatience, exit_code) ? static_cast<int>(exit_code) : 1;
}
