// Runs the Linux program's window in-process for SECONDS and prints how soon after each change of
// second its System Clock field changed (the moment of each change, taken in the field's own
// change signal):
//
//   tick_watch_qt SECONDS
//
// No port is reachable from it. Exits 0 when no second was skipped or late, 1 otherwise.
#include <time.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "tick_stats.h"
#include "ui/qt/latin1_text.h"
#include "ui/qt/main_form_window.h"
#include "ui/qt/window_fonts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    static_cast<void>(std::fprintf(stderr, "usage: tick_watch_qt SECONDS\n"));
    return 2;
  }
  const long seconds = std::strtol(argv[1], nullptr, 10);
  varnel::qt::InstallFontSubstitutes();

  auto* window = new varnel::qt::MainFormWindow(
      [](const std::string& name) { return "/nonexistent/varnel-bench/" + name; });
  auto* field = window->findChild<QLineEdit*>(QStringLiteral("SystemClock"));
  varnel::bench::TickStats stats;
  QObject::connect(field, &QLineEdit::textChanged, [&stats](const QString& text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    stats.Add(varnel::qt::FromQString(text),
              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, now.tv_nsec);
  });
  window->show();
  QTimer::singleShot(static_cast<int>(seconds * 1000), window, &QWidget::close);
  QApplication::exec();

  static_cast<void>(std::printf("linux build: %s\n", stats.Summary().c_str()));
  return stats.Clean() ? 0 : 1;
}
