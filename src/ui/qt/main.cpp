// Program entry of the Linux build: the application object, the window, the message loop.
#include <QApplication>
#include <QPointer>

#include "serial/serial_port.h"
#include "ui/qt/main_form_window.h"
#include "ui/qt/window_fonts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  varnel::qt::InstallFontSubstitutes();

  // The window deletes itself when closed; whatever is left when the loop ends goes here.
  QPointer<varnel::qt::MainFormWindow> window =
      new varnel::qt::MainFormWindow(varnel::SystemPortResolver());
  window->show();
  const int code = QApplication::exec();
  delete window.data();
  return code;
}
