// The window without a mouse and through a screen reader: the whole road by keyboard, the focus
// handed on when a button disables itself, and each field and the list named by its label.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <utility>

#include "window_fixture.h"

namespace varnel::testing {
namespace {

class KeyboardTest : public WindowTest {
 protected:
  void ShowActive() {
    qt::MainFormWindow& window = Window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  static std::string Focus() {
    const QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? "nothing" : focus->objectName().toStdString();
  }

  // The key goes where the keyboard sends it: the open list, or else the focused widget.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = ListOpen() ? Combo()->view() : QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClick(target, key, modifiers);
  }

  bool ListOpen() { return Combo()->view()->isVisible(); }
};

TEST_F(KeyboardTest, TheWholeRoadByKeyboard) {
  ShowActive();
  EXPECT_EQ(Focus(), "ComboPort");

  Press(Qt::Key_F4);
  ASSERT_TRUE(WaitFor([&] { return ListOpen(); })) << "F4 did not open the list";
  EXPECT_EQ(Combo()->count(), 1);
  Press(Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !ListOpen(); })) << "Escape did not close the list";
  EXPECT_EQ(States(), "E D D D") << "closing the list counted as a pick";

  Press(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return ListOpen(); })) << "Alt+Down did not open the list";
  Press(Qt::Key_Down);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !ListOpen(); }));
  EXPECT_EQ(Combo()->currentText(), "COM5");
  EXPECT_EQ(States(), "E E D D");

  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus(), "OpenPort");
  Press(Qt::Key_Return);
  ASSERT_EQ(States(), "D D E E") << "Enter did not press Open";
  peer_.ReleaseSlave();
  EXPECT_EQ(Focus(), "ClosePort") << "the focus stayed on the disabled Open";

  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus(), "UpdateClock") << "Tab did not pass over the disabled clock fields";
  Press(Qt::Key_Return);
  EXPECT_EQ(peer_.Receive(22).size(), 22U) << "Enter did not press Update";

  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Focus(), "ClosePort");
  Press(Qt::Key_Return);
  EXPECT_EQ(States(), "E E D D") << "Enter did not press Close";
  EXPECT_EQ(Focus(), "ComboPort") << "the focus stayed on the disabled Close";
  EXPECT_TRUE(errors_.empty());
}

TEST_F(KeyboardTest, ScreenReadersNameTheListAndTheFieldsByTheirLabels) {
  const std::pair<const char*, const char*> named[] = {
      {"ComboPort", "Label1"}, {"SystemClock", "Label2"}, {"TargetClock", "Label14"}};
  for (const auto& [control_name, label_name] : named) {
    QWidget* control = Find(control_name);
    auto* label = Find<QLabel>(label_name);
    QAccessibleInterface* control_access = QAccessible::queryAccessibleInterface(control);
    QAccessibleInterface* label_access = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(control_access, nullptr) << control_name;
    EXPECT_EQ(control_access->text(QAccessible::Name), label->text()) << control_name;
    // Readers that follow relations (AT-SPI "labelled by") find the label itself.
    bool labelled = false;
    for (const auto& relation : control_access->relations(QAccessible::Label)) {
      labelled = labelled || relation.first == label_access;
    }
    EXPECT_TRUE(labelled) << control_name << " is not labelled by " << label_name;
  }
}

}  // namespace
}  // namespace varnel::testing
