// The program's one window on Qt: builds the widgets, wires each event to its TMainForm handler
// through the application's error handling, and owns the form, the port and the timer.
#pragma once

#include <QEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "form/main_form.h"
#include "serial/serial_port.h"
#include "ui/qt/error_box.h"
#include "ui/qt/main_form_layout.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_ui_dispatcher.h"

namespace varnel::qt {

class MainFormWindow final : public QWidget {
 public:
  // `resolver` maps port names to devices, for the port and the drop-down's probe alike.
  // `error_box` shows an error that escaped a handler. Runs FormCreate, so the constructor
  // returns just after a change of second; show the window afterwards. Closing the window
  // deletes it, which closes the port.
  explicit MainFormWindow(const PortResolver& resolver, ErrorBox error_box = ShowCriticalErrorBox);
  ~MainFormWindow() override;
  MainFormWindow(const MainFormWindow&) = delete;
  MainFormWindow& operator=(const MainFormWindow&) = delete;

  // Places the window, frame included, in the centre of the whole desktop.
  void MoveToDesktopCentre();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CentreOnceFrameKnown();
  void Run(void (TMainForm::*handler)());
  void ShowError(const std::string& text);

  ErrorBox error_box_;
  QString error_title_;
  MainFormWidgets widgets_;
  QTimer* timer1_;
  // Destroyed in reverse order: the form first (it unbinds and closes the port), the port, and
  // the dispatcher last, after no watcher thread can post to it any more.
  QtUiDispatcher dispatcher_;
  SerialPort port_;
  QtComboBox combo_port_;
  QtButton open_port_;
  QtButton close_port_;
  QtEdit system_clock_;
  QtEdit target_clock_;
  QtButton update_clock_;
  QtTimer timer_;
  std::unique_ptr<TMainForm> form_;
  // Until the window has been shown and painted once: it is placed before the window manager
  // has framed it, so it is centred again as soon as the frame is known.
  bool centring_ = true;
};

}  // namespace varnel::qt
