// UTF-8 text from the command line to the 8-bit Cyrillic code page 1251 of the
// wire, with the C library's iconv ("CP1251"): every character the code page holds
// survives (Russian and Ukrainian letters, №, « », €); any other character, and
// any malformed byte, becomes "?".
#pragma once

#include <string>
#include <string_view>

std::string utf8To1251(std::string_view utf8);
