// The table of protocol/Cp1251, which the programs without Qt use as well.
#include "protocol/Text1251.h"

#include <QList>
#include <string>

#include "protocol/Cp1251.h"

QString fromCp1251(const QByteArray& bytes) {
  const std::string utf8 = cp1251ToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())));
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QByteArray toCp1251(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (const char32_t cp : text.toUcs4())
    out.append(cp1251Byte(cp));
  return out;
}
