// Drives the Qt window as a user does: finds its widgets by name, clicks, picks from the list
// and reads the enabled states. The error box is replaced by a recorder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_port.h"
#include "ui/qt/latin1_text.h"
#include "ui/qt/main_form_window.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace varnel::testing {

// Runs the event loop until `done` holds; the bound only catches hangs.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
  return QTest::qWaitFor(done, milliseconds);
}

struct RecordedError {
  QString title;
  QString text;
};

class WindowDriver : public ::testing::Test {
 protected:
  // The window opens port names through `resolver`, looked up at each open and probe.
  explicit WindowDriver(PortResolver resolver) : resolver_(std::move(resolver)) {}

  ~WindowDriver() override { delete window_.data(); }

  // Built on demand, so a test can change the error box first.
  qt::MainFormWindow& Window() {
    if (window_.isNull()) {
      window_ = new qt::MainFormWindow(resolver_, error_box_);
    }
    return *window_;
  }

  template <typename Widget = QWidget>
  Widget* Find(const char* name) {
    auto* widget = Window().findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  QComboBox* Combo() { return Find<QComboBox>("ComboPort"); }
  std::string Text(const char* edit) { return qt::FromQString(Find<QLineEdit>(edit)->text()); }

  // Enabled (E) or disabled (D): the list, Open, Close, Update.
  std::string States() {
    std::string states;
    for (const char* name : {"ComboPort", "OpenPort", "ClosePort", "UpdateClock"}) {
      if (!states.empty()) {
        states += ' ';
      }
      states += Find(name)->isEnabled() ? 'E' : 'D';
    }
    return states;
  }

  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

  // Drops the list down (which runs the port discovery) and closes it again.
  void DropDown() {
    Combo()->showPopup();
    Combo()->hidePopup();
  }

  // Drops the list down and clicks `name` in it, as the user picks a port.
  void Pick(const char* name) {
    QComboBox* combo = Combo();
    combo->showPopup();
    const int row = combo->findText(QString::fromLatin1(name));
    ASSERT_GE(row, 0) << name << " is not listed";
    QAbstractItemView* view = combo->view();
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }, 3000));
  }

  PortResolver resolver_;
  std::vector<RecordedError> errors_;
  qt::ErrorBox error_box_ = [this](QWidget*, const QString& title, const QString& text) {
    errors_.push_back({title, text});
  };
  QPointer<qt::MainFormWindow> window_;
};

}  // namespace varnel::testing
