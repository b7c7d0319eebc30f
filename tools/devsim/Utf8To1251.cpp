// UTF-8 to code page 1251 through iconv, one character at a time, so that a
// character the code page lacks, or a malformed byte, costs one "?" and nothing
// else (iconv alone would stop at the first of them).
#include "tools/devsim/Utf8To1251.h"

#include <cstdint>
#include <iconv.h>

namespace {

// Length of the well-formed UTF-8 character at text[i], or 0 when the byte there
// starts none (a stray byte, a sequence cut short, an overlong form, a surrogate).
size_t CharacterLength(std::string_view text, size_t i) {
  const auto lead = uint8_t(text[i]);
  if (lead < 0x80)
    return 1;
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
    return 0;
  }
  if (text.size() - i - 1 < extra)
    return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto cont = uint8_t(text[i + k]);
    if ((cont & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (cont & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return extra + 1;
}

}  // namespace

std::string utf8To1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  iconv_t converter = iconv_open("CP1251", "UTF-8");
  if (converter == iconv_t(-1)) {  // no converter in this C library: keep ASCII only
    for (char c : utf8)
      out.push_back(uint8_t(c) < 0x80 ? c : '?');
    return out;
  }
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = CharacterLength(utf8, i);
    if (length == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    char character[4];
    utf8.copy(character, length, i);
    i += length;
    char* in = character;
    size_t inLeft = length;
    char converted[4];
    char* to = converted;
    size_t toLeft = sizeof converted;
    if (iconv(converter, &in, &inLeft, &to, &toLeft) == size_t(-1)) {
      out.push_back('?');  // a character code page 1251 does not have
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    out.append(converted, size_t(to - converted));
  }
  iconv_close(converter);
  return out;
}
