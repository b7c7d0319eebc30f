// Conversion between Unicode and the 8-bit Cyrillic code page 1251 used on the wire
// and in the settings file. Characters the code page cannot hold become "?".
#pragma once

#include <QByteArray>
#include <QString>

QString fromCp1251(const QByteArray& bytes);
QByteArray toCp1251(const QString& text);

// False when this Qt has no converter for code page 1251 (a build without ICU):
// every name read would then decode to nothing.
bool cp1251Available();
