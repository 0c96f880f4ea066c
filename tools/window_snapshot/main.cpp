// Opens the Linux window, picks a port from its list, presses Open, waits for the display's
// first report in Target Clock and saves the window as a picture:
//
//   varnel-window-snapshot COM5 window.png
//
// It goes through the window's own controls, as a user would, so the picture shows the program
// exactly as it runs. Exit codes: 0 saved, 1 the port was not listed or no report came, 2 usage.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <cstdio>

#include "serial/serial_port.h"
#include "ui/qt/main_form_window.h"
#include "ui/qt/window_fonts.h"

namespace {

// Runs the event loop until `done` holds or `milliseconds` have passed.
template <typename Condition>
bool ProcessEventsUntil(Condition done, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fputs("usage: varnel-window-snapshot PORT OUT.png\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  varnel::qt::InstallFontSubstitutes();
  const QString port = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);

  QPointer<varnel::qt::MainFormWindow> window =
      new varnel::qt::MainFormWindow(varnel::SystemPortResolver());
  window->MoveToDesktopCentre();
  window->show();

  auto* combo = window->findChild<QComboBox*>(QStringLiteral("ComboPort"));
  auto* open = window->findChild<QPushButton*>(QStringLiteral("OpenPort"));
  auto* target = window->findChild<QLineEdit*>(QStringLiteral("TargetClock"));
  if (combo == nullptr || open == nullptr || target == nullptr) {
    std::fputs("varnel-window-snapshot: the window lacks its controls\n", stderr);
    return 1;
  }
  // Dropping the list down runs the port discovery, as it does for a user.
  combo->showPopup();
  combo->hidePopup();
  const int row = combo->findText(port);
  if (row < 0) {
    std::fprintf(stderr, "varnel-window-snapshot: %s is not in the port list\n", argv[1]);
    return 1;
  }
  // The pick a user makes with the mouse or the keyboard: select, then `activated`.
  combo->setCurrentIndex(row);
  Q_EMIT combo->activated(row);
  open->click();
  if (!ProcessEventsUntil([&] { return !target->text().isEmpty(); }, 5000)) {
    std::fprintf(stderr, "varnel-window-snapshot: no report from %s within 5 s\n", argv[1]);
    return 1;
  }
  // Let the System Clock tick once more so both fields are filled and painted.
  ProcessEventsUntil([] { return false; }, 1200);
  if (!window->grab().save(out)) {
    std::fprintf(stderr, "varnel-window-snapshot: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s\n", target->text().toLocal8Bit().constData());
  delete window.data();
  return 0;
}
