// Per-monitor DPI support that still runs on systems without the newer user32 functions: those
// are looked up at run time and replaced by the system-wide DPI where missing.
#pragma once

#include <windows.h>

namespace varnel::win32 {

inline constexpr UINT kDesignDpi = 96;

// The DPI the window is drawn at (its monitor's, for a per-monitor aware program).
UINT WindowDpi(HWND window);

// A length given at 96 DPI, at `dpi`.
int ScaleToDpi(int length, UINT dpi);

// The outer size of a window of this style whose client area is `client_width` x `client_height`
// (already scaled), with the frame metrics of `dpi`.
SIZE WindowSizeForClient(int client_width, int client_height, DWORD style, DWORD ex_style,
                         UINT dpi);

}  // namespace varnel::win32
