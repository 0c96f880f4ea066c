// Hands the port watcher's calls to the GUI thread as queued calls on a guard object; once the
// guard is gone, calls still queued for it are dropped by Qt.
#pragma once

#include <QObject>
#include <functional>

#include "serial/ui_dispatcher.h"

namespace varnel::qt {

class QtUiDispatcher final : public UiDispatcher {
 public:
  // Create on the GUI thread: the calls run on the thread the guard lives in.
  QtUiDispatcher() = default;
  void Post(std::function<void()> task) override;

 private:
  QObject guard_;
};

}  // namespace varnel::qt
