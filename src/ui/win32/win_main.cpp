// Program entry of the Windows build.
#include <windows.h>

#include <commctrl.h>

#include "ui/win32/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int show_command) {
  INITCOMMONCONTROLSEX common_controls{};
  common_controls.dwSize = sizeof common_controls;
  common_controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&common_controls);

  varnel::win32::MainWindow window(instance);
  if (!window.Created()) {
    return 1;
  }
  return window.Run(show_command);
}
