// Code page 1251 for QString: the wire's and the settings file's 8-bit text in
// and out of the panel. Characters the code page cannot hold become "?".
#pragma once

#include <QByteArray>
#include <QString>

QString fromCp1251(const QByteArray& bytes);
QByteArray toCp1251(const QString& text);
