#include "ui/qt/clock_icon.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointF>

namespace varnel::qt {

namespace {

QPixmap ClockFace(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const QPointF centre(s / 2, s / 2);

  painter.setPen(QPen(QColor(32, 48, 96), s / 12));
  painter.setBrush(QColor(250, 250, 240));
  painter.drawEllipse(centre, s / 2 - s / 16, s / 2 - s / 16);

  // Twelve hour marks, then the hands at ten past ten.
  painter.setPen(QPen(QColor(32, 48, 96), s / 24));
  for (int hour = 0; hour < 12; ++hour) {
    painter.save();
    painter.translate(centre);
    painter.rotate(hour * 30.0);
    painter.drawLine(QPointF(0, -s * 0.36), QPointF(0, -s * 0.30));
    painter.restore();
  }
  painter.translate(centre);
  painter.setPen(QPen(Qt::black, s / 12, Qt::SolidLine, Qt::RoundCap));
  painter.save();
  painter.rotate(305.0);
  painter.drawLine(QPointF(0, 0), QPointF(0, -s * 0.20));
  painter.restore();
  painter.setPen(QPen(Qt::black, s / 16, Qt::SolidLine, Qt::RoundCap));
  painter.save();
  painter.rotate(60.0);
  painter.drawLine(QPointF(0, 0), QPointF(0, -s * 0.30));
  painter.restore();
  painter.setPen(QPen(QColor(200, 30, 30), s / 32 + 1, Qt::SolidLine, Qt::RoundCap));
  painter.rotate(180.0);
  painter.drawLine(QPointF(0, 0), QPointF(0, -s * 0.33));
  return pixmap;
}

}  // namespace

QIcon ClockIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64}) {
    icon.addPixmap(ClockFace(size));
  }
  return icon;
}

}  // namespace varnel::qt
