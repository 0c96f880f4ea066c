// The window's icon: a small clock face, drawn at start-up.
#pragma once

#include <QIcon>

namespace varnel::qt {

QIcon ClockIcon();

}  // namespace varnel::qt
