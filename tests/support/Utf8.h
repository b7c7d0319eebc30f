// The tests' one way to write a text of the program's own (Russian UI texts
// among them) as the UTF-8 literal it is in the source.
#pragma once

#include <QString>

inline QString utf8(const char* text) { return QString::fromUtf8(text); }
