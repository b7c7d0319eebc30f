// Small UTF-8 decoder feeding a three-range mapping to code page 1251.
#include "Utf8To1251.h"

#include <cstdint>

namespace {

char To1251(char32_t cp) {
  if (cp < 0x80) return char(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return char(0xC0 + (cp - 0x0410));  // А..я in one run
  if (cp == 0x0401) return char(0xA8);                                 // Ё
  if (cp == 0x0451) return char(0xB8);                                 // ё
  return '?';
}

// Decodes one character at text[i] and advances i past it. A malformed sequence
// yields U+FFFD and advances by its first byte only, so each bad byte becomes one "?".
char32_t NextCodePoint(std::string_view text, size_t& i) {
  constexpr char32_t bad = 0xFFFD;
  const auto lead = uint8_t(text[i++]);
  if (lead < 0x80) return lead;
  size_t extra;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return bad;
  }
  if (text.size() - i < extra) return bad;
  for (size_t k = 0; k < extra; ++k) {
    const auto cont = uint8_t(text[i + k]);
    if ((cont & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (cont & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;  // overlong or not a character
  i += extra;
  return cp;
}

}  // namespace

std::string Utf8To1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out.push_back(To1251(NextCodePoint(utf8, i)));
  return out;
}
