// Text entered into a window test's controls as the operator enters it.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// Typed key by key, as the operator would (letters outside ASCII too, which
// QTest::keyClicks does not know).
inline void Type(QWidget* w, const QString& text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c),
                        Qt::NoModifier);
}
