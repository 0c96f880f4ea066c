// The program's texts are 8-bit strings (port names, clock texts, error messages); Latin-1 maps
// every byte to one character and back, so nothing is lost on the way through a widget.
#pragma once

#include <QString>
#include <string>

namespace varnel::qt {

inline QString ToQString(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace varnel::qt
