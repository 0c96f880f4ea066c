#include "ui/qt/etched_group_box.h"

#include <qdrawutil.h>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace varnel::qt {

namespace {

// Where the caption starts and the room left either side of it, in pixels at 96 dpi.
constexpr int kCaptionInset = 8;
constexpr int kCaptionPadding = 1;

}  // namespace

EtchedGroupBox::EtchedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void EtchedGroupBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const QRect frame = rect().adjusted(0, metrics.height() / 2, 0, 0);
  // A sunken shade one pixel wide is the etched edge: a shadow line with a light one inside.
  qDrawShadeRect(&painter, frame, palette(), true, 1, 0);

  const QRect caption(kCaptionInset, 0, metrics.horizontalAdvance(title()) + 2 * kCaptionPadding,
                      metrics.height());
  painter.fillRect(caption, palette().window());
  style()->drawItemText(&painter, caption, Qt::AlignCenter, palette(), isEnabled(), title(),
                        QPalette::WindowText);
}

}  // namespace varnel::qt
