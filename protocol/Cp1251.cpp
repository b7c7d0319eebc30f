// A table rather than the C library's iconv: iconv would load a converter module
// on every run of the plugin, and it refuses 0x98, which the panel has always
// decoded as U+0098 (as ICU does). The lower half is ASCII.
#include "protocol/Cp1251.h"

#include <cstdint>
#include <iterator>

namespace {

// The characters of bytes 0x80..0xBF: the Cyrillic letters beyond Russian's,
// punctuation and signs. Bytes 0xC0..0xFF are А..я, in Unicode's order.
constexpr char16_t Upper[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};
constexpr char32_t FirstLetter = 0x0410;  // А, byte 0xC0

char32_t characterOf(uint8_t byte) {
  if (byte < 0x80)
    return byte;
  if (byte < 0xC0)
    return Upper[byte - 0x80];
  return FirstLetter + (byte - 0xC0);
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char b : bytes)
    appendUtf8(out, characterOf(uint8_t(b)));
  return out;
}

char cp1251Byte(char32_t character) {
  if (character < 0x80)
    return char(character);
  if (character >= FirstLetter && character < FirstLetter + 64)
    return char(0xC0 + (character - FirstLetter));
  for (size_t i = 0; i < std::size(Upper); ++i)
    if (Upper[i] == character)
      return char(0x80 + i);
  return '?';
}

size_t utf8Length(std::string_view text) {
  size_t count = 0;
  for (const char c : text)
    count += (uint8_t(c) & 0xC0) != 0x80;
  return count;
}
