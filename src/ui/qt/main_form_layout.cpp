#include "ui/qt/main_form_layout.h"

#include <QPalette>

#include "ui/qt/etched_group_box.h"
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
  // Disabled for good, yet a field to read: greyed text on the ordinary edit background, as on
  // Windows, rather than the style's grey background for disabled edits.
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Disabled, QPalette::Base,
                   palette.color(QPalette::Active, QPalette::Base));
  edit->setPalette(palette);
  return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, int left, int top,
                    int width, int height) {
  auto* button =
      Place(new QPushButton(QString::fromLatin1(text), parent), name, left, top, width, height);
  // Enter presses the focused button, as in a dialog (Qt grants that to dialogs only by default).
  button->setAutoDefault(true);
  return button;
}

// Screen readers name a field or the list by its label: Qt takes a control's accessible name
// from the label whose buddy it is, and reports the label as its "labelled by" relation.
void Name(QLabel* label, QWidget* control) { label->setBuddy(control); }

}  // namespace

MainFormWidgets BuildMainFormLayout(QWidget& window) {
  window.setFont(BaseFont());
  window.setFixedSize(329, 172);

  MainFormWidgets w{};
  w.GroupBox3 =
      Place(new EtchedGroupBox(QStringLiteral("Target (Varnel) Communication Port"), &window),
            "GroupBox3", 0, 0, 329, 172);
  // The widgets inside take the group box's font.
  w.GroupBox3->setFont(GroupFont());
  QWidget* box = w.GroupBox3;

  w.Label1 = Caption(box, "Label1", "Com Port", 15, 30, 64);
  w.Label2 = Caption(box, "Label2", "System Clock", 15, 59, 96);
  w.Label14 = Caption(box, "Label14", "Target Clock", 15, 89, 96);

  w.ComboPort = Place(new PortComboBox(box), "ComboPort", 121, 22, 192, 24);

  w.OpenPort = Button(box, "OpenPort", "Open", 15, 141, 76, 23);
  w.ClosePort = Button(box, "ClosePort", "Close", 237, 141, 75, 23);
  w.SystemClock = ClockField(box, "SystemClock", 52);
  w.TargetClock = ClockField(box, "TargetClock", 82);
  w.UpdateClock = Button(box, "UpdateClock", "Update", 128, 139, 75, 25);

  Name(w.Label1, w.ComboPort);
  Name(w.Label2, w.SystemClock);
  Name(w.Label14, w.TargetClock);

  QWidget::setTabOrder(w.ComboPort, w.OpenPort);
  QWidget::setTabOrder(w.OpenPort, w.ClosePort);
  QWidget::setTabOrder(w.ClosePort, w.SystemClock);
  QWidget::setTabOrder(w.SystemClock, w.TargetClock);
  QWidget::setTabOrder(w.TargetClock, w.UpdateClock);
  return w;
}

}  // namespace varnel::qt
