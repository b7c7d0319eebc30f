// The program's own texts (the Russian UI texts among them) are UTF-8 literals in
// the source; this is the one way they become a QString. Texts from a device or
// the settings file come through Text1251 instead.
#pragma once

#include <QString>

inline QString utf8(const char* text) { return QString::fromUtf8(text); }
