// The Qt adapters on their own: what QComboBox does by itself that the list must not do, the
// drop-down handler's timing, and the dispatcher's thread hand-over.
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <memory>
#include <thread>

#include "ui/qt/latin1_text.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_ui_dispatcher.h"
#include "window_fixture.h"

namespace varnel::testing {
namespace {

class ComboAdapterTest : public ::testing::Test {
 protected:
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(list_.ItemCount()));
    for (int i = 0; i < list_.ItemCount(); ++i) {
      items.push_back(list_.Item(i));
    }
    return items;
  }

  void Select(const char* name) { combo_.setCurrentIndex(combo_.findText(name)); }
  int IndexOf(const char* name) { return combo_.findText(name); }

  qt::PortComboBox combo_{nullptr};
  qt::QtComboBox list_{combo_, [](const std::string& name) { return "/dev/of/" + name; }};
  QSignalSpy picks_{&combo_, &QComboBox::activated};
};

TEST_F(ComboAdapterTest, KeepsItemsSortedAndNothingSelectedWhileAdding) {
  for (const char* name : {"COM5", "COM10", "COM1", "COM16", "COM2", "COM9"}) {
    list_.AddItem(name);
    EXPECT_EQ(combo_.currentIndex(), -1) << "adding " << name << " selected an item";
    EXPECT_EQ(list_.Text(), "");
  }
  EXPECT_EQ(Items(), (std::vector<std::string>{"COM1", "COM10", "COM16", "COM2", "COM5", "COM9"}));
  EXPECT_EQ(combo_.itemData(IndexOf("COM16"), Qt::ToolTipRole).toString(), "/dev/of/COM16");
  EXPECT_EQ(picks_.count(), 0);
}

TEST_F(ComboAdapterTest, KeepsTheSelectionUntilTheSelectedItemGoes) {
  for (const char* name : {"COM2", "COM4", "COM6"}) {
    list_.AddItem(name);
  }
  Select("COM4");
  list_.AddItem("COM3");
  list_.AddItem("COM1");
  EXPECT_EQ(list_.Text(), "COM4");
  list_.DeleteItem(IndexOf("COM2"));
  EXPECT_EQ(list_.Text(), "COM4");

  list_.DeleteItem(IndexOf("COM4"));
  EXPECT_EQ(combo_.currentIndex(), -1) << "another item took the removed one's place";
  EXPECT_EQ(list_.Text(), "");
  list_.AddItem("COM4");
  EXPECT_EQ(list_.Text(), "");
  EXPECT_EQ(picks_.count(), 0);
}

TEST_F(ComboAdapterTest, DropDownHandlerRunsBeforeTheListOpensEvenWhenEmpty) {
  int runs = 0;
  bool open_during_handler = true;
  combo_.SetBeforePopup([&] {
    ++runs;
    open_during_handler = combo_.view()->isVisible();
    list_.AddItem("COM7");
  });
  combo_.show();
  combo_.showPopup();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(open_during_handler);
  EXPECT_TRUE(combo_.view()->isVisible()) << "the list found by the handler did not open";
  combo_.hidePopup();
}

TEST_F(ComboAdapterTest, OpenListShowsEightRowsAndScrollsBeyond) {
  for (int n = 1; n <= 16; ++n) {
    list_.AddItem("COM" + std::to_string(n));
  }
  combo_.show();
  combo_.showPopup();
  QAbstractItemView* view = combo_.view();
  ASSERT_TRUE(view->isVisible());
  const int row_height = view->visualRect(view->model()->index(0, 0)).height();
  ASSERT_GT(row_height, 0);
  EXPECT_EQ(view->viewport()->height() / row_height, 8);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  combo_.hidePopup();
}

TEST(QtUiDispatcher, RunsPostedCallsOnTheGuiThreadAndDropsThemOnceGone) {
  auto dispatcher = std::make_unique<qt::QtUiDispatcher>();
  QThread* ran_on = nullptr;
  std::thread worker([&] { dispatcher->Post([&] { ran_on = QThread::currentThread(); }); });
  worker.join();
  ASSERT_TRUE(WaitFor([&] { return ran_on != nullptr; }));
  EXPECT_EQ(ran_on, QApplication::instance()->thread());

  bool late_call_ran = false;
  dispatcher->Post([&] { late_call_ran = true; });
  dispatcher.reset();
  QApplication::processEvents();
  QApplication::sendPostedEvents();
  EXPECT_FALSE(late_call_ran);
}

}  // namespace
}  // namespace varnel::testing
