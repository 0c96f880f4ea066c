// The window's two fonts, named as on Windows, with sizes as character heights in pixels at
// 96 dpi. Where a named font is missing, a font of the same kind stands in for it.
#pragma once

#include <QFont>

namespace varnel::qt {

// Registers the stand-ins for fonts that are not installed. Call once, after the application
// object exists and before the fonts are used.
void InstallFontSubstitutes();

// "MS Sans Serif", 11 pixels: the window's base font.
QFont BaseFont();

// "Courier New" bold, 13 pixels: the group box and every control in it.
QFont GroupFont();

}  // namespace varnel::qt
