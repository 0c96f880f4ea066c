#include "ui/qt/window_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace varnel::qt {

namespace {

const char kBaseFamily[] = "MS Sans Serif";
const char kGroupFamily[] = "Courier New";

void SubstituteWhenMissing(const QStringList& installed, const QString& family,
                           const QStringList& stand_ins) {
  if (!installed.contains(family, Qt::CaseInsensitive)) {
    QFont::insertSubstitutions(family, stand_ins);
  }
}

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  // The pixel size is the em height, which is the character height without internal leading.
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

void InstallFontSubstitutes() {
  const QStringList installed = QFontDatabase::families();
  // Liberation Mono has Courier New's metrics, so the captions take the same room.
  SubstituteWhenMissing(installed, kGroupFamily,
                        {"Liberation Mono", "DejaVu Sans Mono", "Monospace"});
  SubstituteWhenMissing(installed, kBaseFamily, {"Liberation Sans", "DejaVu Sans", "Sans Serif"});
}

QFont BaseFont() { return PixelFont(kBaseFamily, 11, false); }

QFont GroupFont() { return PixelFont(kGroupFamily, 13, true); }

}  // namespace varnel::qt
