// Program entry of the Windows build.
#include <windows.h>

#include <commctrl.h>

#include "ui/win32/main_window.h"

// The parameter names are those of the system's declaration.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
                   int nShowCmd) {
  INITCOMMONCONTROLSEX common_controls{};
  common_controls.dwSize = sizeof common_controls;
  common_controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&common_controls);

  varnel::win32::MainWindow window(hInstance);
  if (!window.Created()) {
    return 1;
  }
  return window.Run(nShowCmd);
}
