// Written by hand rather than with a JSON library: the output must stay byte for
// byte what the probe wrote when it built it with Qt's JSON classes (sorted keys,
// their number forms), and the plugin loads no library beyond the C++ runtime.
#include "tools/probe/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue value;
  value.m_kind = Kind::Array;
  value.m_items = std::move(items);
  return value;
}

JsonValue JsonValue::object() {
  JsonValue value;
  value.m_kind = Kind::Object;
  return value;
}

JsonValue& JsonValue::operator[](const std::string& key) {
  if (m_kind == Kind::Null)
    m_kind = Kind::Object;
  const auto at =
      std::lower_bound(m_members.begin(), m_members.end(), key,
                       [](const auto& member, const std::string& k) { return member.first < k; });
  if (at != m_members.end() && at->first == key)
    return at->second;
  return m_members.insert(at, {key, JsonValue()})->second;
}

void JsonValue::append(JsonValue item) {
  if (m_kind == Kind::Null)
    m_kind = Kind::Array;
  m_items.push_back(std::move(item));
}

std::string JsonValue::text() const {
  std::string out;
  write(out, 0);
  if (m_kind == Kind::Array || m_kind == Kind::Object)
    out += '\n';
  return out;
}

void JsonValue::write(std::string& out, int depth) const {
  const std::string inner(size_t(depth + 1) * 4, ' ');
  switch (m_kind) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += m_bool ? "true" : "false";
      return;
    case Kind::Integer:
      out += std::to_string(m_integer);
      return;
    case Kind::Double:
      out += jsonNumber(m_double);
      return;
    case Kind::String:
      out += jsonString(m_string);
      return;
    case Kind::Array:
      out += "[\n";
      for (size_t i = 0; i < m_items.size(); ++i) {
        out += inner;
        m_items[i].write(out, depth + 1);
        out += i + 1 < m_items.size() ? ",\n" : "\n";
      }
      break;
    case Kind::Object:
      out += "{\n";
      for (size_t i = 0; i < m_members.size(); ++i) {
        out += inner + jsonString(m_members[i].first) + ": ";
        m_members[i].second.write(out, depth + 1);
        out += i + 1 < m_members.size() ? ",\n" : "\n";
      }
      break;
  }
  out += std::string(size_t(depth) * 4, ' ') + (m_kind == Kind::Array ? ']' : '}');
}

std::string jsonNumber(double value) {
  if (!std::isfinite(value))
    return "null";
  // Whole numbers a double holds exactly are written as integers.
  if (value == std::trunc(value) && std::fabs(value) <= 9007199254740992.0)
    return std::to_string(int64_t(value));
  // Without a format, to_chars takes the shorter of the fixed and the exponent
  // form of the shortest round-trip digits, the fixed one on a tie.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, size_t(end - text));
}

std::string jsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (uint8_t(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + '"';
}
