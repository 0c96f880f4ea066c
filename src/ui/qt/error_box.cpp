#include "ui/qt/error_box.h"

#include <QMessageBox>

namespace varnel::qt {

void ShowCriticalErrorBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace varnel::qt
