#include "ui/qt/main_form_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <utility>

#include "clock/local_clock_text.h"
#include "form/application_errors.h"
#include "ui/qt/clock_icon.h"
#include "ui/qt/latin1_text.h"
#include "ui/qt/window_placement.h"

namespace varnel::qt {

MainFormWindow::MainFormWindow(const PortResolver& resolver, ErrorBox error_box)
    : error_box_(std::move(error_box)),
      error_title_(QString::fromStdString(
          ErrorBoxTitle(QCoreApplication::applicationFilePath().toStdString()))),
      widgets_(BuildMainFormLayout(*this)),
      timer1_(new QTimer(this)),
      port_(dispatcher_, resolver),
      combo_port_(*widgets_.ComboPort, resolver),
      open_port_(*widgets_.OpenPort),
      close_port_(*widgets_.ClosePort),
      system_clock_(*widgets_.SystemClock),
      target_clock_(*widgets_.TargetClock),
      update_clock_(*widgets_.UpdateClock),
      timer_(*timer1_) {
  setWindowTitle(QStringLiteral("Varnel Setup Clock"));
  setWindowIcon(ClockIcon());
  setAttribute(Qt::WA_DeleteOnClose);
  timer1_->setObjectName(QStringLiteral("Timer1"));

  form_ = std::make_unique<TMainForm>(MainFormParts{
      combo_port_, open_port_, close_port_, system_clock_, target_clock_, update_clock_, timer_,
      port_, [resolver](const std::string& name) { return ProbePort(name, resolver); }});

  widgets_.ComboPort->SetBeforePopup([this] { Run(&TMainForm::ComboPortDropDown); });
  // `activated` comes only from the user's pick, never from items being added or removed.
  connect(widgets_.ComboPort, &QComboBox::activated, this,
          [this] { Run(&TMainForm::ComboPortChange); });
  connect(widgets_.OpenPort, &QPushButton::clicked, this,
          [this] { Run(&TMainForm::OpenPortClick); });
  connect(widgets_.ClosePort, &QPushButton::clicked, this,
          [this] { Run(&TMainForm::ClosePortClick); });
  connect(widgets_.UpdateClock, &QPushButton::clicked, this,
          [this] { Run(&TMainForm::UpdateClockClick); });
  connect(timer1_, &QTimer::timeout, this, [this] {
    if (timer_.SystemTimerElapsed()) {
      Run(&TMainForm::Timer1Timer);
    }
  });

  Run(&TMainForm::FormCreate);
  MoveToDesktopCentre();
}

MainFormWindow::~MainFormWindow() = default;

void MainFormWindow::MoveToDesktopCentre() {
  move(CentredOrigin(VirtualDesktop(), frameGeometry().size()));
}

bool MainFormWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (centring_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
        CentreOnceFrameKnown();
        break;
      case QEvent::Paint:
        // On screen by now; the frame the window manager gave it is known, or there is none.
        CentreOnceFrameKnown();
        centring_ = false;
        break;
      default:
        break;
    }
  }
  return handled;
}

// The window manager adds the frame only once the window is shown; until then the frame is taken
// for the client area and the window would sit half a title bar low.
void MainFormWindow::CentreOnceFrameKnown() {
  if (isVisible() && frameGeometry().size() != size()) {
    centring_ = false;
    MoveToDesktopCentre();
  }
}

void MainFormWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    ReloadClockSeparators();
  }
  QWidget::changeEvent(event);
}

void MainFormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Maximising keeps the fixed size. Most window managers honour the size hints; those that do
  // not (and the offscreen platform) would stretch the window, so it shrinks back.
  if (isMaximized() && size() != minimumSize()) {
    resize(minimumSize());
  }
}

void MainFormWindow::Run(void (TMainForm::*handler)()) {
  RunHandler([this, handler] { (form_.get()->*handler)(); },
             [this](const std::string& text) { ShowError(text); });
}

void MainFormWindow::ShowError(const std::string& text) {
  error_box_(this, error_title_, ToQString(text));
}

}  // namespace varnel::qt
