// The application object's error box: modal to the window, error icon, OK button.
#pragma once

#include <windows.h>

#include <string>

namespace varnel::win32 {

// `text` is already in its shown form (ErrorBoxText).
void ShowErrorBox(HWND owner, const std::string& text);

}  // namespace varnel::win32
