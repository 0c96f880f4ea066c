// A window built on a resolver that maps COM5 to a pseudo-terminal and every other name to a
// path that does not exist, with the error box replaced by a recorder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "support/pty_peer.h"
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

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : resolver_([path = peer_.Path()](const std::string& name) {
          return name == "COM5" ? path : "/nonexistent/varnel-test/" + name;
        }) {}

  ~WindowTest() override { delete window_.data(); }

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

  void OpenCom5() {
    Pick("COM5");
    Click("OpenPort");
    ASSERT_EQ(States(), "D D E E") << "the port did not open";
    peer_.ReleaseSlave();
  }

  PtyPeer peer_;
  PortResolver resolver_;
  std::vector<RecordedError> errors_;
  qt::ErrorBox error_box_ = [this](QWidget*, const QString& title, const QString& text) {
    errors_.push_back({title, text});
  };
  QPointer<qt::MainFormWindow> window_;
};

}  // namespace varnel::testing
