// The real error box: modal, critical, one OK button, and the clock goes on ticking under it.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <set>

#include "window_fixture.h"

namespace varnel::testing {
namespace {

struct SeenBox {
  bool shown = false;
  bool modal = false;
  Qt::WindowModality modality = Qt::NonModal;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QString title;
  QString text;
  std::set<std::string> clock_texts;  // what System Clock showed while the box was up
};

TEST_F(WindowTest, TheErrorBoxIsModalAndTheClockKeepsTicking) {
  error_box_ = qt::ShowCriticalErrorBox;
  Window().show();
  Pick("COM5");
  peer_.Vanish();

  SeenBox seen;
  int polls = 0;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      return;
    }
    if (!seen.shown) {
      seen.shown = true;
      seen.modal = box->isModal();
      seen.modality = box->windowModality();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
      seen.title = box->windowTitle();
      seen.text = box->text();
    }
    seen.clock_texts.insert(Text("SystemClock"));
    // Two changes of the clock under the box, or give up long after they were due.
    if (seen.clock_texts.size() >= 3 || ++polls > 400) {
      box->button(QMessageBox::Ok)->click();
    }
  });
  watcher.start(25);

  Click("OpenPort");  // returns once the box has been closed
  watcher.stop();

  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(seen.modal);
  EXPECT_EQ(seen.modality, Qt::ApplicationModal);
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen.title, "ui_qt_test");
  EXPECT_EQ(seen.text, "Unable to open com port (win error code: 2)");
  EXPECT_GE(seen.clock_texts.size(), 3U) << "the clock stood still under the box";
  EXPECT_EQ(States(), "E E E D");
}

}  // namespace
}  // namespace varnel::testing
