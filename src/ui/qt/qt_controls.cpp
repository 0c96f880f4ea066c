#include "ui/qt/qt_controls.h"

#include <utility>

#include "form/application_errors.h"
#include "ui/qt/latin1_text.h"

namespace varnel::qt {

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setMaxVisibleItems(8);
  // Styles that open a pick-only list as a menu over the box show every item and ignore the row
  // limit; a list below the box keeps it, with a scroll bar beyond.
  setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  setCurrentIndex(-1);
}

void PortComboBox::SetBeforePopup(std::function<void()> handler) {
  before_popup_ = std::move(handler);
}

void PortComboBox::showPopup() {
  if (before_popup_) {
    before_popup_();
  }
  QComboBox::showPopup();
}

void QtButton::SetEnabled(bool enabled) { button_.setEnabled(enabled); }
bool QtButton::Enabled() const { return button_.isEnabled(); }

void QtEdit::SetEnabled(bool enabled) { edit_.setEnabled(enabled); }
bool QtEdit::Enabled() const { return edit_.isEnabled(); }
void QtEdit::SetText(const std::string& text) { edit_.setText(ToQString(text)); }
std::string QtEdit::Text() const { return FromQString(edit_.text()); }

QtComboBox::QtComboBox(QComboBox& combo, std::function<std::string(const std::string&)> tool_tip)
    : combo_(combo), tool_tip_(std::move(tool_tip)) {}

void QtComboBox::SetEnabled(bool enabled) { combo_.setEnabled(enabled); }
bool QtComboBox::Enabled() const { return combo_.isEnabled(); }
int QtComboBox::ItemCount() const { return combo_.count(); }
std::string QtComboBox::Item(int index) const { return FromQString(combo_.itemText(index)); }

void QtComboBox::DeleteItem(int index) {
  const bool was_selected = index == combo_.currentIndex();
  combo_.removeItem(index);
  if (was_selected) {
    combo_.setCurrentIndex(-1);
  }
}

void QtComboBox::AddItem(const std::string& text) {
  const int at = SortedInsertIndex([this](int index) { return Item(index); }, ItemCount(), text);
  const bool none_selected = combo_.currentIndex() < 0;
  combo_.insertItem(at, ToQString(text));
  if (tool_tip_) {
    combo_.setItemData(at, ToQString(tool_tip_(text)), Qt::ToolTipRole);
  }
  if (none_selected) {
    combo_.setCurrentIndex(-1);
  }
}

std::string QtComboBox::Text() const {
  return combo_.currentIndex() < 0 ? std::string() : FromQString(combo_.currentText());
}

QtTimer::QtTimer(QTimer& timer) : timer_(timer) {
  // A coarse timer may fire up to 5 % early, which would show the second that is ending.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(true);
}

void QtTimer::StopSystemTimer() { timer_.stop(); }

void QtTimer::StartSystemTimer(int milliseconds) { timer_.start(milliseconds); }

}  // namespace varnel::qt
