// Hands the port watcher's calls to the GUI thread as events posted to a receiver object; once
// the receiver is gone, Qt drops the events still queued for it.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

#include "serial/ui_dispatcher.h"

namespace varnel::qt {

class QtUiDispatcher final : public UiDispatcher {
 public:
  // Create on the GUI thread: the calls run on the thread the receiver lives in.
  QtUiDispatcher() = default;
  void Post(std::function<void()> task) override;

 private:
  class Receiver final : public QObject {
   protected:
    bool event(QEvent* event) override;
  };
  Receiver receiver_;
};

}  // namespace varnel::qt
