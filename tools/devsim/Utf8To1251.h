// UTF-8 text from the command line to the 8-bit Cyrillic code page 1251 of the
// wire. Only what a device name needs: ASCII, А-я, Ё and ё; any other character,
// and any malformed byte, becomes "?".
#pragma once

#include <string>
#include <string_view>

std::string Utf8To1251(std::string_view utf8);
