// JSON text of the probe's --format json: a small value tree written with four
// spaces of indentation and each object's keys in sorted order, a layout the
// probe's users have parsed (and compared) since its first version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class JsonValue {
public:
  JsonValue() = default;  // null
  JsonValue(bool value) : m_kind(Kind::Bool), m_bool(value) {}
  JsonValue(int value) : m_kind(Kind::Integer), m_integer(value) {}
  JsonValue(double value) : m_kind(Kind::Double), m_double(value) {}
  JsonValue(std::string value) : m_kind(Kind::String), m_string(std::move(value)) {}
  JsonValue(const char* value) : JsonValue(std::string(value)) {}

  static JsonValue array(std::vector<JsonValue> items = {});
  static JsonValue object();

  // An object's member, made null when new; the value becomes an object if null.
  JsonValue& operator[](const std::string& key);
  // Appends to an array; the value becomes an array if null.
  void append(JsonValue item);

  // The value as text; a top-level value ends with a line feed.
  std::string text() const;

private:
  enum class Kind { Null, Bool, Integer, Double, String, Array, Object };
  void write(std::string& out, int depth) const;

  Kind m_kind = Kind::Null;
  bool m_bool = false;
  int64_t m_integer = 0;
  double m_double = 0;
  std::string m_string;
  std::vector<JsonValue> m_items;
  std::vector<std::pair<std::string, JsonValue>> m_members;  // sorted by key
};

// A number as the probe's JSON writes it: a whole number without a fraction,
// else the shortest digits that read back as the same double, in exponent form
// where that is shorter (5.2e-05); null for a NaN or an infinity.
std::string jsonNumber(double value);
// A string literal with its quotes; quote, backslash and C0 controls escaped.
std::string jsonString(const std::string& utf8);
