// Address text: the row's lenient field syntax and the strict dotted quad.
#include "protocol/AddressText.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/IntText.h"

namespace {

bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
    s.remove_suffix(1);
  return s;
}

// A field that opens with a double quote, starting at the quote. Two quotes
// stand for one; without a closing quote the field runs to the end of the text
// less its last character.
std::string TakeQuotedField(std::string_view text, size_t& pos) {
  const size_t start = pos + 1;
  size_t i = start;
  std::string field;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        i += 2;
        continue;
      }
      pos = i + 1;
      return field;
    }
    field += text[i++];
  }
  // Unterminated: rebuild from the raw rest without its last character.
  field.clear();
  const std::string_view rest = text.substr(start, text.size() - start);
  const std::string_view body = rest.empty() ? rest : rest.substr(0, rest.size() - 1);
  for (size_t k = 0; k < body.size(); ++k) {
    field += body[k];
    if (body[k] == '"' && k + 1 < body.size() && body[k + 1] == '"')
      ++k;
  }
  pos = text.size();
  return field;
}

// Splits at "." and at blanks (codes 1..32), honouring double-quoted fields.
std::vector<std::string> SplitAddressFields(std::string_view text) {
  std::vector<std::string> fields;
  size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(static_cast<unsigned char>(text[pos])))
      ++pos;
  };
  skipBlanks();
  while (pos < text.size()) {
    if (text[pos] == '"') {
      fields.push_back(TakeQuotedField(text, pos));
    } else {
      const size_t start = pos;
      while (pos < text.size() && text[pos] != '.' &&
             !IsBlank(static_cast<unsigned char>(text[pos])))
        ++pos;
      fields.emplace_back(text.substr(start, pos - start));
    }
    skipBlanks();
    if (pos < text.size() && text[pos] == '.') {
      if (pos + 1 == text.size())
        fields.emplace_back();
      ++pos;
      skipBlanks();
    }
  }
  return fields;
}

}  // namespace

std::optional<uint32_t> parseIPv4(std::string_view text, AddressSyntax syntax) {
  if (syntax == AddressSyntax::DottedQuad) {
    // inet_pton would stop at an embedded NUL and pass "127.0.0.1%00junk" as decoded.
    in_addr address{};
    if (text.find('\0') != std::string_view::npos ||
        inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
      return std::nullopt;
    return address.s_addr;
  }
  const std::vector<std::string> fields = SplitAddressFields(TrimControls(text));
  if (fields.size() != 4)
    return std::nullopt;
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i) {
    const int32_t value = parseInt32(TrimControls(fields[i])).value_or(999);
    if (value < 0 || value > 255)
      return std::nullopt;
    bytes[i] = uint8_t(value);
  }
  uint32_t address;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}
