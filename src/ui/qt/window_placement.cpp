#include "ui/qt/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace varnel::qt {

QPoint CentredOrigin(const QRect& desktop, const QSize& window) {
  const int x = desktop.x() + (desktop.width() - window.width()) / 2;
  const int y = desktop.y() + (desktop.height() - window.height()) / 2;
  return {std::max(x, desktop.x()), std::max(y, desktop.y())};
}

QRect VirtualDesktop() {
  QRect desktop;
  for (const QScreen* screen : QGuiApplication::screens()) {
    desktop = desktop.united(screen->geometry());
  }
  return desktop;
}

}  // namespace varnel::qt
