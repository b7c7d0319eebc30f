// The 8-bit Cyrillic code page 1251 of the wire and the settings file, without
// Qt: the one table every program converts device and settings text with.
#pragma once

#include <string>
#include <string_view>

// The bytes as UTF-8 text. Every byte maps to a character (0x98, which the code
// page leaves unassigned, to the C1 control U+0098).
std::string cp1251ToUtf8(std::string_view bytes);

// The code page's byte for a Unicode character, or '?' for one it cannot hold.
char cp1251Byte(char32_t character);

// Characters in UTF-8 text: its bytes that start one.
size_t utf8Length(std::string_view text);
