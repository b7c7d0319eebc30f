// Integer text parsing shared by address fields and settings values.
#include "protocol/IntText.h"

#include <cstdint>

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  // A character that is no digit keeps its -1, and one too large for the base becomes -1: 'a' is
  // 10, refused in decimal.
  return v < base ? v : -1;
}

}  // namespace

std::optional<int32_t> parseInt32(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size())
    return std::nullopt;  // no digits
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0)
      return std::nullopt;
    value = value * base + d;
    // The limit is 2147483648, one past INT32_MAX, because the sign is applied only after the loop
    // and "-2147483648" is valid. Checking after each digit keeps the int64_t far from overflow.
    if (value > int64_t(INT32_MAX) + 1)
      return std::nullopt;  // stop before overflow
  }
  if (negative)
    value = -value;
  // Refuses 2147483648 without a minus sign, which the loop lets through.
  if (value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  return int32_t(value);
}
