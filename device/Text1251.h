// Conversion between Unicode and the 8-bit Cyrillic code page 1251 used on the wire
// and in the settings file. Characters the code page cannot hold become "?".
#pragma once

#include <QByteArray>
#include <QString>

QString fromCp1251(const QByteArray& bytes);
QByteArray toCp1251(const QString& text);
