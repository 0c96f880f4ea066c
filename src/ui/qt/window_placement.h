// Where the window goes when first shown: the centre of the area that all screens span together,
// never left of or above that area's top-left corner.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace varnel::qt {

QPoint CentredOrigin(const QRect& desktop, const QSize& window);

// The united geometry of every screen.
QRect VirtualDesktop();

}  // namespace varnel::qt
