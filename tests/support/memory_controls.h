// In-memory controls for driving TMainForm without a toolkit: each keeps its state where a test
// can read it, and may report every change to a journal shared by several controls, so a test
// can see the order in which a handler touched them.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "form/application_errors.h"
#include "form/controls.h"

namespace varnel::testing {

// Receives entries such as "OpenPort enabled" or "TargetClock text=05/03/2024,14:07:10".
using ControlJournal = std::function<void(const std::string& entry)>;

class JournaledControl {
 public:
  explicit JournaledControl(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  ControlJournal journal;

 protected:
  void Note(const std::string& change) const {
    if (journal) {
      journal(name_ + " " + change);
    }
  }

 private:
  std::string name_;
};

class MemoryButton final : public ButtonControl, public JournaledControl {
 public:
  explicit MemoryButton(std::string name = "Button") : JournaledControl(std::move(name)) {}
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Note(enabled ? "enabled" : "disabled");
  }
  bool Enabled() const override { return enabled_; }

 private:
  bool enabled_ = true;
};

class MemoryEdit final : public EditControl, public JournaledControl {
 public:
  explicit MemoryEdit(std::string name = "Edit") : JournaledControl(std::move(name)) {}
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Note(enabled ? "enabled" : "disabled");
  }
  bool Enabled() const override { return enabled_; }
  void SetText(const std::string& text) override {
    text_ = text;
    Note("text=" + text);
  }
  std::string Text() const override { return text_; }

 private:
  bool enabled_ = true;
  std::string text_;
};

// A pick-only drop-down list that keeps its items sorted. Only a pick by the user (Pick) raises
// the change event; adding and deleting items never do. Deleting the selected item leaves
// nothing selected and the text empty; other additions and deletions keep the selection.
class MemoryComboBox final : public ComboBoxControl, public JournaledControl {
 public:
  explicit MemoryComboBox(std::string name = "ComboBox") : JournaledControl(std::move(name)) {}

  // The list's selection-changed event (the window binds its handler here).
  std::function<void()> on_change;

  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Note(enabled ? "enabled" : "disabled");
  }
  bool Enabled() const override { return enabled_; }

  int ItemCount() const override { return static_cast<int>(items_.size()); }
  std::string Item(int index) const override { return items_.at(static_cast<std::size_t>(index)); }
  void DeleteItem(int index) override {
    if (index < 0 || index >= ItemCount()) {
      throw std::out_of_range("no item at " + std::to_string(index));
    }
    items_.erase(items_.begin() + index);
    if (index == selected_) {
      selected_ = -1;
    } else if (index < selected_) {
      --selected_;
    }
    Note("delete " + std::to_string(index));
  }
  void AddItem(const std::string& text) override {
    const int index = SortedInsertIndex([this](int i) { return Item(i); }, ItemCount(), text);
    items_.insert(items_.begin() + index, text);
    if (selected_ >= index) {
      ++selected_;
    }
    Note("add " + text);
  }
  std::string Text() const override { return selected_ < 0 ? std::string() : Item(selected_); }

  const std::vector<std::string>& Items() const { return items_; }
  int SelectedIndex() const { return selected_; }

  // The user picks the item with this text; raises the change event. False when it is absent.
  bool Pick(const std::string& text) {
    for (int i = 0; i < ItemCount(); ++i) {
      if (Item(i) == text) {
        selected_ = i;
        Note("picked " + text);
        if (on_change) {
          on_change();
        }
        return true;
      }
    }
    return false;
  }

 private:
  bool enabled_ = true;
  std::vector<std::string> items_;
  int selected_ = -1;
};

class MemoryTimer final : public TimerControl, public JournaledControl {
 public:
  explicit MemoryTimer(std::string name = "Timer") : JournaledControl(std::move(name)) {}
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    Note(enabled ? "enabled" : "disabled");
  }
  void SetInterval(int milliseconds) override {
    interval_ = milliseconds;
    Note("interval=" + std::to_string(milliseconds));
  }
  bool Enabled() const { return enabled_; }
  int Interval() const { return interval_; }

 private:
  bool enabled_ = false;
  int interval_ = 0;
};

}  // namespace varnel::testing
