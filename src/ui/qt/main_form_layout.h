// The window's widgets at their fixed 96-dpi geometry, named as the handlers know them.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "ui/qt/qt_controls.h"

namespace varnel::qt {

struct MainFormWidgets {
  QGroupBox* GroupBox3;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label14;
  PortComboBox* ComboPort;
  QPushButton* OpenPort;
  QPushButton* ClosePort;
  QLineEdit* SystemClock;
  QLineEdit* TargetClock;
  QPushButton* UpdateClock;
};

// Sizes `window` to its fixed client area and fills it; the widgets belong to `window`.
// Each widget's object name is its name above.
MainFormWidgets BuildMainFormLayout(QWidget& window);

}  // namespace varnel::qt
