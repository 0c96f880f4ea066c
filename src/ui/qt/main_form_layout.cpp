#include "ui/qt/main_form_layout.h"

#include "ui/qt/window_fonts.h"

namespace varnel::qt {

namespace {

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* Caption(QWidget* parent, const char* name, const char* text, int left, int top, int width) {
  auto* label = Place(new QLabel(QString::fromLatin1(text), parent), name, left, top, width, 16);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLineEdit* ClockField(QWidget* parent, const char* name, int top) {
  auto* edit = Place(new QLineEdit(parent), name, 121, top, 192, 24);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

MainFormWidgets BuildMainFormLayout(QWidget& window) {
  window.setFont(BaseFont());
  window.setFixedSize(329, 172);

  MainFormWidgets w{};
  w.GroupBox3 = Place(new QGroupBox(QStringLiteral("Target (Varnel) Communication Port"), &window),
                      "GroupBox3", 0, 0, 329, 172);
  // The widgets inside take the group box's font.
  w.GroupBox3->setFont(GroupFont());
  QWidget* box = w.GroupBox3;

  w.Label1 = Caption(box, "Label1", "Com Port", 15, 30, 64);
  w.Label2 = Caption(box, "Label2", "System Clock", 15, 59, 96);
  w.Label14 = Caption(box, "Label14", "Target Clock", 15, 89, 96);

  w.ComboPort = Place(new PortComboBox(box), "ComboPort", 121, 22, 192, 24);

  w.OpenPort = Place(new QPushButton(QStringLiteral("Open"), box), "OpenPort", 15, 141, 76, 23);
  w.ClosePort = Place(new QPushButton(QStringLiteral("Close"), box), "ClosePort", 237, 141, 75, 23);
  w.SystemClock = ClockField(box, "SystemClock", 52);
  w.TargetClock = ClockField(box, "TargetClock", 82);
  w.UpdateClock =
      Place(new QPushButton(QStringLiteral("Update"), box), "UpdateClock", 128, 139, 75, 25);

  QWidget::setTabOrder(w.ComboPort, w.OpenPort);
  QWidget::setTabOrder(w.OpenPort, w.ClosePort);
  QWidget::setTabOrder(w.ClosePort, w.SystemClock);
  QWidget::setTabOrder(w.SystemClock, w.TargetClock);
  QWidget::setTabOrder(w.TargetClock, w.UpdateClock);
  return w;
}

}  // namespace varnel::qt
