// The window's controls as the handlers see them. Each front end realises them on its toolkit;
// tests use in-memory ones.
#pragma once

#include <string>

namespace varnel {

class Control {
 public:
  virtual ~Control() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

class ButtonControl : public Control {};

// A single-line edit.
class EditControl : public Control {
 public:
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
};

// A drop-down list that keeps its items sorted (character by character, as SortedInsertIndex
// says). Adding or deleting items never raises the selection-changed event.
class ComboBoxControl : public Control {
 public:
  virtual int ItemCount() const = 0;
  virtual std::string Item(int index) const = 0;
  virtual void DeleteItem(int index) = 0;
  virtual void AddItem(const std::string& text) = 0;
  // The selected item's text, or empty when nothing is selected.
  virtual std::string Text() const = 0;
};

class TimerControl {
 public:
  virtual ~TimerControl() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(int milliseconds) = 0;
};

}  // namespace varnel
