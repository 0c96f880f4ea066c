#include "ui/qt/qt_ui_dispatcher.h"

#include <QCoreApplication>
#include <utility>

namespace varnel::qt {

namespace {

class TaskEvent final : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit TaskEvent(std::function<void()> task) : QEvent(Kind()), task_(std::move(task)) {}
  void Run() const { task_(); }

 private:
  std::function<void()> task_;
};

}  // namespace

void QtUiDispatcher::Post(std::function<void()> task) {
  // postEvent is safe from any thread and takes the event over.
  QCoreApplication::postEvent(&receiver_, new TaskEvent(std::move(task)));
}

bool QtUiDispatcher::Receiver::event(QEvent* event) {
  if (event->type() == TaskEvent::Kind()) {
    static_cast<TaskEvent*>(event)->Run();
    return true;
  }
  return QObject::event(event);
}

}  // namespace varnel::qt
