// The application's error box: modal, with the critical icon and a single OK button. Its nested
// event loop keeps the timer and the port's events running while it is open.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace varnel::qt {

using ErrorBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

void ShowCriticalErrorBox(QWidget* parent, const QString& title, const QString& text);

}  // namespace varnel::qt
