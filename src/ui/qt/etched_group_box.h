// The group box drawn as on Windows: an etched frame whose top line runs through the middle of
// the caption, and the caption inset from the left edge on the window's background. Styles draw
// it otherwise (Fusion: caption at the very edge, a faint frame below it).
#pragma once

#include <QGroupBox>
#include <QPaintEvent>
#include <QString>
#include <QWidget>

namespace varnel::qt {

class EtchedGroupBox final : public QGroupBox {
 public:
  EtchedGroupBox(const QString& title, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel::qt
