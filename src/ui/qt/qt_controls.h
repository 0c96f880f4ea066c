// The window's controls (main/controls.h) realised on Qt widgets. The adapters only translate;
// the handlers in TMainForm decide what to enable and when.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "form/clock_aligned_timer.h"
#include "form/controls.h"

namespace varnel::qt {

// A pick-only port list that opens below itself, at most eight rows high. Its drop-down handler
// runs before the list opens, so the list it shows already holds what the handler found.
class PortComboBox final : public QComboBox {
 public:
  explicit PortComboBox(QWidget* parent);
  void SetBeforePopup(std::function<void()> handler);
  void showPopup() override;

 private:
  std::function<void()> before_popup_;
};

class QtButton final : public ButtonControl {
 public:
  explicit QtButton(QPushButton& button) : button_(button) {}
  void SetEnabled(bool enabled) override;
  bool Enabled() const override;

 private:
  QPushButton& button_;
};

class QtEdit final : public EditControl {
 public:
  explicit QtEdit(QLineEdit& edit) : edit_(edit) {}
  void SetEnabled(bool enabled) override;
  bool Enabled() const override;
  void SetText(const std::string& text) override;
  std::string Text() const override;

 private:
  QLineEdit& edit_;
};

// Keeps the items in SortedInsertIndex order and keeps "nothing selected" until the user picks:
// QComboBox on its own selects the first item added to an empty list, and another item when the
// selected one is removed.
class QtComboBox final : public ComboBoxControl {
 public:
  // `tool_tip` gives the text shown over an item (the device behind a port name).
  QtComboBox(QComboBox& combo, std::function<std::string(const std::string&)> tool_tip);
  void SetEnabled(bool enabled) override;
  bool Enabled() const override;
  int ItemCount() const override;
  std::string Item(int index) const override;
  void DeleteItem(int index) override;
  void AddItem(const std::string& text) override;
  std::string Text() const override;

 private:
  QComboBox& combo_;
  std::function<std::string(const std::string&)> tool_tip_;
};

// A single-shot QTimer started afresh for every tick; the window hands each timeout to
// SystemTimerElapsed.
class QtTimer final : public ClockAlignedTimer {
 public:
  explicit QtTimer(QTimer& timer);

 private:
  void StopSystemTimer() override;
  void StartSystemTimer(int milliseconds) override;

  QTimer& timer_;
};

}  // namespace varnel::qt
