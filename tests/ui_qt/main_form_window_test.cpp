// The window in-process: layout, start-up, port discovery, the open/update/receive/close road,
// failures and closing the window, against a pseudo-terminal standing in for the clock display.
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <chrono>
#include <ctime>
#include <set>

#include "clock/clock_source.h"
#include "clock/local_clock_text.h"
#include "ui/qt/window_placement.h"
#include "window_fixture.h"

namespace varnel::testing {
namespace {

struct Placement {
  const char* name = nullptr;
  QRect geometry;  // in the group box
  const char* caption = nullptr;
};

const Placement kLayout[] = {
    {"Label1", {15, 30, 64, 16}, "Com Port"},      {"Label2", {15, 59, 96, 16}, "System Clock"},
    {"Label14", {15, 89, 96, 16}, "Target Clock"}, {"ComboPort", {121, 22, 192, 24}, ""},
    {"OpenPort", {15, 141, 76, 23}, "Open"},       {"ClosePort", {237, 141, 75, 23}, "Close"},
    {"SystemClock", {121, 52, 192, 24}, ""},       {"TargetClock", {121, 82, 192, 24}, ""},
    {"UpdateClock", {128, 139, 75, 25}, "Update"},
};

QString Caption(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    return button->text();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    return edit->text();
  }
  return qobject_cast<QComboBox*>(widget)->currentText();
}

void ExpectGroupFont(const char* name, const QFont& font) {
  const QFontInfo info(font);
  EXPECT_TRUE(info.family() == "Courier New" || info.family() == "Liberation Mono")
      << name << ": " << info.family().toStdString();
  EXPECT_EQ(font.pixelSize(), 13) << name;
  EXPECT_TRUE(info.bold()) << name;
}

TEST_F(WindowTest, MatchesTheLayoutTable) {
  qt::MainFormWindow& window = Window();
  EXPECT_EQ(window.windowTitle(), "Varnel Setup Clock");
  EXPECT_EQ(window.size(), QSize(329, 172));
  EXPECT_EQ(window.minimumSize(), QSize(329, 172));
  EXPECT_EQ(window.maximumSize(), QSize(329, 172));
  EXPECT_EQ(window.font().pixelSize(), 11);
  EXPECT_FALSE(window.windowIcon().isNull());
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  auto* box = Find<QGroupBox>("GroupBox3");
  EXPECT_EQ(box->geometry(), QRect(0, 0, 329, 172));
  EXPECT_EQ(box->title(), "Target (Varnel) Communication Port");
  ExpectGroupFont("GroupBox3", box->font());

  for (const Placement& row : kLayout) {
    QWidget* widget = Find(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), box) << row.name;
    EXPECT_EQ(widget->geometry(), row.geometry) << row.name;
    EXPECT_EQ(Caption(widget), QString::fromLatin1(row.caption)) << row.name;
    ExpectGroupFont(row.name, widget->font());
  }

  for (const char* name : {"SystemClock", "TargetClock"}) {
    EXPECT_TRUE(Find<QLineEdit>(name)->isReadOnly()) << name;
    EXPECT_FALSE(Find(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(Combo()->isEditable());
  EXPECT_EQ(Combo()->maxVisibleItems(), 8);

  // The chain of focus through the named controls, from the list on.
  std::vector<std::string> order;
  QWidget* widget = Find("ComboPort");
  for (int step = 0; step < 64 && order.size() < 6; ++step, widget = widget->nextInFocusChain()) {
    const std::string name = widget->objectName().toStdString();
    if (widget->focusPolicy() & Qt::TabFocus && !name.empty()) {
      order.push_back(name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ComboPort", "OpenPort", "ClosePort", "SystemClock",
                                             "TargetClock", "UpdateClock"}));
}

TEST_F(WindowTest, SitsInTheDesktopCentreAndMaximisingDoesNotEnlargeIt) {
  qt::MainFormWindow& window = Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect desktop = qt::VirtualDesktop();
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(desktop.contains(frame)) << frame.x() << "," << frame.y();
  // The frame, not the client area, is centred; the platform frames the window only once it is
  // shown (an odd size leaves half a pixel over).
  EXPECT_NE(frame.size(), window.size()) << "no frame on this platform: the check shows nothing";
  EXPECT_LE(std::abs(frame.center().x() - desktop.center().x()), 1) << frame.x();
  EXPECT_LE(std::abs(frame.center().y() - desktop.center().y()), 1) << frame.y();

  window.showMaximized();
  QTest::qWait(300);  // the platform's resize arrives after the change of state
  EXPECT_EQ(window.size(), QSize(329, 172));
}

TEST_F(WindowTest, DrawsTheClockFieldsAndTheGroupBoxAsTheWindowsBuildDoes) {
  qt::MainFormWindow& window = Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage image = window.grab().toImage();

  // The disabled clock fields keep the ordinary edit background (Target Clock is empty, so its
  // middle is background only).
  auto* field = Find<QLineEdit>("TargetClock");
  EXPECT_EQ(image.pixelColor(field->mapTo(&window, field->rect().center())),
            field->palette().color(QPalette::Active, QPalette::Base));

  // An etched frame down the left edge, and the caption inset from it: nothing but background
  // in the first columns of the rows above the frame's top line.
  const QColor background = window.palette().color(QPalette::Window);
  EXPECT_NE(image.pixelColor(0, 100), background) << "no frame line at the left edge";
  int caption_starts = -1;
  for (int x = 0; x < 60 && caption_starts < 0; ++x) {
    for (int y = 0; y < 5; ++y) {
      if (image.pixelColor(x, y) != background) {
        caption_starts = x;
        break;
      }
    }
  }
  EXPECT_GE(caption_starts, 8) << "the caption is not inset";
}

TEST_F(WindowTest, StartsWithOnlyTheListUsableAndTheSystemClockTicking) {
  Window();
  EXPECT_EQ(States(), "E D D D");
  EXPECT_EQ(Combo()->count(), 0);
  EXPECT_EQ(Combo()->currentIndex(), -1);
  EXPECT_EQ(Text("SystemClock"), "") << "filled before the first tick";
  EXPECT_EQ(Text("TargetClock"), "");

  const QRegularExpression clock_text(R"(^\d\d/\d\d/\d{4},\d\d:\d\d:\d\d$)");
  ASSERT_TRUE(WaitFor([&] { return !Text("SystemClock").empty(); }));
  const std::string first = Text("SystemClock");
  EXPECT_TRUE(clock_text.match(QString::fromStdString(first)).hasMatch()) << first;
  ASSERT_TRUE(WaitFor([&] { return Text("SystemClock") != first; })) << "the clock stood still";
  EXPECT_TRUE(clock_text.match(QString::fromStdString(Text("SystemClock"))).hasMatch());
}

TEST_F(WindowTest, DropDownListsTheFreePortsAndPickingEnablesOpen) {
  Window();
  DropDown();
  ASSERT_EQ(Combo()->count(), 1);
  EXPECT_EQ(Combo()->itemText(0), "COM5");
  EXPECT_EQ(Combo()->itemData(0, Qt::ToolTipRole).toString(), QString::fromStdString(peer_.Path()));
  EXPECT_EQ(Combo()->currentIndex(), -1) << "listing a port selected it";
  EXPECT_EQ(States(), "E D D D") << "listing a port counted as a pick";

  DropDown();
  EXPECT_EQ(Combo()->count(), 1) << "listed twice";

  Pick("COM5");
  EXPECT_EQ(Combo()->currentText(), "COM5");
  EXPECT_EQ(States(), "E E D D");
}

// The sent packet's time, formed independently of the program, for one second of the PC clock.
std::string SetClockPacketAt(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "*1:00=%d%m%y,%H%M%S#\r\n", &local);
  return std::string(text, length);
}

TEST_F(WindowTest, OpenUpdateReceiveAndClose) {
  Window();
  OpenCom5();
  EXPECT_FALSE(ProbePort("COM5", resolver_)) << "the open port is not held exclusively";

  // time() reads a coarse clock that may still show the second the program has left.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = now();
  Click("UpdateClock");
  const std::time_t after = now();
  const std::string sent = peer_.Receive(22);
  // Sent just after a change of second, so it carries a second later than `before`.
  std::set<std::string> expected;
  for (std::time_t second = before + 1; second <= after; ++second) {
    expected.insert(SetClockPacketAt(second));
  }
  EXPECT_EQ(expected.count(sent), 1U) << sent;
  EXPECT_EQ(States(), "D D E E");

  peer_.Send("*2:00=311299,235959#\r");
  ASSERT_TRUE(WaitFor([&] { return Text("TargetClock") == "31/12/2099,23:59:59"; }))
      << Text("TargetClock");

  ASSERT_TRUE(WaitFor([&] { return !Text("SystemClock").empty(); }));
  Click("ClosePort");
  EXPECT_EQ(States(), "E E D D");
  EXPECT_EQ(Text("SystemClock"), "");
  EXPECT_EQ(Text("TargetClock"), "");
  EXPECT_TRUE(ProbePort("COM5", resolver_)) << "the port was not released";
  EXPECT_TRUE(errors_.empty());
}

TEST_F(WindowTest, FailedOpenShowsTheErrorAndLeavesOpenAndCloseUsable) {
  Window();
  Pick("COM5");
  peer_.Vanish();  // unplugged between the pick and Open
  Click("OpenPort");
  ASSERT_EQ(errors_.size(), 1U);
  EXPECT_EQ(errors_[0].text, "Unable to open com port (win error code: 2)");
  EXPECT_EQ(errors_[0].title, "ui_qt_test");  // this program's file name
  EXPECT_EQ(States(), "E E E D");

  Click("ClosePort");
  EXPECT_EQ(States(), "E E D D");
  EXPECT_EQ(errors_.size(), 1U);
}

TEST_F(WindowTest, ClosingTheWindowClosesThePort) {
  Window();
  OpenCom5();
  Window().close();
  ASSERT_TRUE(WaitFor([&] { return window_.isNull(); })) << "closing did not delete the window";
  EXPECT_TRUE(ProbePort("COM5", resolver_));
}

// The system clock with separators that a test chooses.
class SeparatorSource final : public ClockSource {
 public:
  LocalDateTime Now() override { return SystemClockSource().Now(); }
  ClockSeparators ReadSeparators() override { return {'-', '.'}; }
  void SleepFor(std::chrono::nanoseconds duration) override {
    SystemClockSource().SleepFor(duration);
  }
};

TEST_F(WindowTest, ChangedRegionalSettingsReachTheSystemClock) {
  Window();
  SeparatorSource source;
  {
    ScopedClockSource scoped(source);
    QEvent changed(QEvent::LocaleChange);
    QApplication::sendEvent(&Window(), &changed);
    const QRegularExpression dashes_and_dots(R"(^\d\d-\d\d-\d{4},\d\d\.\d\d\.\d\d$)");
    EXPECT_TRUE(WaitFor([&] {
      return dashes_and_dots.match(QString::fromStdString(Text("SystemClock"))).hasMatch();
    })) << Text("SystemClock");
  }
  ReloadClockSeparators();
}

}  // namespace
}  // namespace varnel::testing
