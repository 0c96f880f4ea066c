#include "ui/qt/qt_ui_dispatcher.h"

#include <QMetaObject>
#include <utility>

namespace varnel::qt {

void QtUiDispatcher::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(&guard_, std::move(task), Qt::QueuedConnection);
}

}  // namespace varnel::qt
