// Address text and integer text: the operator's input and the settings file
// values, as tables of awkward shapes.
#include "protocol/IntText.h"
#include "protocol/AddressText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using namespace std::string_view_literals;

namespace {

uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

// Control characters spelled out so a failing case reads clearly.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

struct IntCase {
  std::string_view text;
  std::optional<int32_t> expected;
};

TEST(parseInt32, AcceptsDecimalAndPrefixedHexOnly) {
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"010", 10},  // leading zeros are still decimal
      {"0000000000000000000001", 1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$FF", 255},
      {"$ff", 255},
      {"x1F", 31},
      {"X1f", 31},
      {"0x0A", 10},
      {"0XfF", 255},
      {"-$10", -16},
      {"+0x10", 16},
      {"$7FFFFFFF", INT32_MAX},
      {"0x80000000", std::nullopt},
      {"-0x80000000", INT32_MIN},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"0x", std::nullopt},
      {"$-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x1G", std::nullopt},
      {"FF", std::nullopt},  // hex needs a prefix
      {"0b1", std::nullopt},
      {"0x100000000", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1.5", std::nullopt},
      {"- 5", std::nullopt},
      {"1 2", std::nullopt},
      {"1\0"sv, std::nullopt},
      {"\xB9"
       "1",
       std::nullopt},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE("text \"" + Printable(c.text) + "\"");
    EXPECT_EQ(parseInt32(c.text), c.expected);
  }
}

struct AddressCase {
  std::string_view text;
  std::array<uint8_t, 4> expected;  // all zero: invalid
};

TEST(parseIPv4, ParsesDottedQuadText) {
  const AddressCase cases[] = {
      {"192.168.0.10", {192, 168, 0, 10}},
      {" 192.168.0.10 ", {192, 168, 0, 10}},
      {"\t\r\n192.168.0.10\r\n", {192, 168, 0, 10}},
      {"\0"
       "192.168.0.10\0"sv,
       {192, 168, 0, 10}},  // code 0 is trimmed at the ends
      {"255.255.255.255", {255, 255, 255, 255}},
      {"1.2.3.4", {1, 2, 3, 4}},
      // Blanks and control characters separate fields just as dots do.
      {"192 168 0 10", {192, 168, 0, 10}},
      {"1  2\t3\x01"
       "4",
       {1, 2, 3, 4}},
      {"1 . 2 .\t3 . 4", {1, 2, 3, 4}},
      // Number forms.
      {"010.001.000.009", {10, 1, 0, 9}},
      {"$FF.0xff.x10.0X0a", {255, 255, 16, 10}},
      {"+1.-0.2.3", {1, 0, 2, 3}},
      // Quoted fields: trimmed inside, doubled quotes stand for one.
      {"\"10\".0.0.1", {10, 0, 0, 1}},
      {"\" 10 \".0.0.1", {10, 0, 0, 1}},
      {"\"10\" 0 0 1", {10, 0, 0, 1}},
      {"\"1\"\"\".2.3.4", {}},  // the field is 1"
      {"\"1.2\".3.4", {}},      // a dot inside quotes does not split
      {"\"\".1.2.3", {}},
      {"\"10\"x.0.0.1", {}},  // text after the closing quote is a field of its own
      // An unterminated quote runs to the end less its last character.
      {"1.2.3.\"45", {1, 2, 3, 4}},
      {"1.2.3.\"4", {}},
      {"1.2.3.\"", {}},
      {"1.2.3.\"5\"\"", {}},
      // Field count.
      {"1.2.3", {}},
      {"1.2.3.4.5", {}},
      {"1.2.3.4.", {}},  // a trailing dot adds an empty field
      {"1.2.3.4 .", {}},
      {"1.2.3.", {}},  // three numbers and an empty field
      {".1.2.3", {}},
      {"1..3.4", {}},
      {"1. .3.4", {}},
      {"1,2,3,4", {}},
      {"", {}},
      {"   ", {}},
      {"\"", {}},
      // Field values.
      {"256.1.1.1", {}},
      {"1.1.1.-1", {}},
      {"1.2.3.99999999999", {}},
      {"1.2.3.0x", {}},
      {"1.2.3.4x", {}},
      {"1.2.3.a", {}},
      {"1.2.3.4\x7f", {}},  // DEL is not a blank
      {"1.2\0"
       "5.3.4"sv,
       {}},                           // code 0 does not split fields
      {"1.2\0.3.4"sv, {1, 2, 3, 4}},  // but is trimmed off a field's ends
      {"1.2.3.\xC0\xE8", {}},         // 8-bit text
      {"0.0.0.0", {}},                // the all-zero address is the invalid value
      {"0x0.$0.0.-0", {}},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE("text \"" + Printable(c.text) + "\"");
    const auto& e = c.expected;
    EXPECT_EQ(parseIPv4(c.text).value_or(0), Ipv4(e[0], e[1], e[2], e[3]));
  }
}

TEST(parseIPv4, FirstFieldIsFirstByteInMemory) {
  const uint32_t address = parseIPv4("10.20.30.40").value_or(0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[1], 20);
  EXPECT_EQ(bytes[2], 30);
  EXPECT_EQ(bytes[3], 40);
}

// The probe and its exporter take the plain dotted quad only; what they accept
// they connect to, at the address the row's syntax would give for the same text.
TEST(parseIPv4, DottedQuadTakesThePlainFormOnly) {
  const std::pair<std::string_view, std::optional<uint32_t>> cases[] = {
      {"192.168.0.10", Ipv4(192, 168, 0, 10)},
      {"0.0.0.0", 0},  // an address; the connect refuses it
      {"255.255.255.255", Ipv4(255, 255, 255, 255)},
      {" 192.168.0.10", std::nullopt},
      {"192 168 0 10", std::nullopt},
      {"$FF.0.0.1", std::nullopt},
      {"\"10\".0.0.1", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4\0junk"sv, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("text \"" + Printable(text) + "\"");
    const auto strict = parseIPv4(text, AddressSyntax::DottedQuad);
    EXPECT_EQ(strict, expected);
    if (strict) {
      EXPECT_EQ(parseIPv4(text), strict);
    }
  }
}

}  // namespace
