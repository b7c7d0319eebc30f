// Code page 1251 at the edges: the wire and the settings file carry 8-bit text.
// Encoding goes through a table made from the decoder, because the system
// converter substitutes unmappable characters with a control byte, not "?".
#include "protocol/Text1251.h"

#include <QHash>
#include <QStringDecoder>

namespace {

QString DecodeAll(const QByteArray& bytes) {
  QStringDecoder decoder("windows-1251");
  return decoder.decode(bytes);
}

const QHash<char32_t, char>& EncodeTable() {
  static const QHash<char32_t, char> table = [] {
    QHash<char32_t, char> t;
    for (int b = 0; b < 256; ++b) {
      const QString s = DecodeAll(QByteArray(1, char(b)));
      if (s.size() == 1 && s[0] != QChar::ReplacementCharacter)
        t.insert(s[0].unicode(), char(b));
    }
    return t;
  }();
  return table;
}

}  // namespace

QString fromCp1251(const QByteArray& bytes) { return DecodeAll(bytes); }

QByteArray toCp1251(const QString& text) {
  const auto& table = EncodeTable();
  QByteArray out;
  out.reserve(text.size());
  for (char32_t cp : text.toUcs4())
    out.append(table.value(cp, '?'));
  return out;
}

bool cp1251Available() { return QStringDecoder("windows-1251").isValid(); }
