// What a screen reader reads for a control of another process, through oleacc.
#pragma once

#include <windows.h>

#include <string>

namespace varnel::uitest {

// The name of the control's accessible object (call CoInitialize first). Empty when it has none;
// "<no object>" when oleacc gives no object for it.
std::string AccessibleName(HWND control);

}  // namespace varnel::uitest
