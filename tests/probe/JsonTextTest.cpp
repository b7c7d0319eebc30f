// The JSON output's forms: numbers, strings and the indented layout with sorted keys.
#include <gtest/gtest.h>

#include <limits>

#include "tools/probe/JsonText.h"

// Checks the text that the JSON writer produces for single numbers, for strings and for a nested
// document, each compared with the exact expected characters. Numbers and strings go through free
// functions, while the document is built from JsonValue objects and arrays and written by text().
TEST(JsonText, NumbersTakeTheShorterForm) {
  // The shorter spelling wins: "1e-04" has five characters against six for "0.0001". "0.000123"
  // and "1.23e-04" both have eight, so the fixed form stays. JSON has no literal for NaN or
  // infinity, hence null.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {2, "2"},
      {0.5, "0.5"},
      {0.001, "0.001"},  // a tie: the fixed form
      {0.0001, "1e-04"},
      {0.00005234, "5.234e-05"},
      {0.000123, "0.000123"},
      {0.30000000000000004, "0.30000000000000004"},
      {1234.5678, "1234.5678"},
      {1e16, "1e+16"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(jsonNumber(value), text) << value;
}

TEST(JsonText, StringsEscapeQuotesBackslashesAndControlsOnly) {
  EXPECT_EQ(jsonString("a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f"),
            "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
  EXPECT_EQ(jsonString("Щит \xC2\x98"), "\"Щит \xC2\x98\"");  // UTF-8 as it is
}

TEST(JsonText, IndentsFourSpacesAndSortsKeys) {
  JsonValue device = JsonValue::object();
  device["up"] = true;
  device["address"] = "10.0.0.1";
  device["problems"] = JsonValue::array();
  device["signals"] = JsonValue::array({true, false});
  device["supplies"] = JsonValue();
  device["type"] = 125;
  device["up"] = false;  // set again: replaced, not repeated
  JsonValue devices = JsonValue::array();
  devices.append(device);
  devices.append(JsonValue::object());
  // An empty array or object still puts its closing bracket on a line of its own, and the whole
  // text ends with a newline.
  EXPECT_EQ(devices.text(),
            "[\n"
            "    {\n"
            "        \"address\": \"10.0.0.1\",\n"
            "        \"problems\": [\n"
            "        ],\n"
            "        \"signals\": [\n"
            "            true,\n"
            "            false\n"
            "        ],\n"
            "        \"supplies\": null,\n"
            "        \"type\": 125,\n"
            "        \"up\": false\n"
            "    },\n"
            "    {\n"
            "    }\n"
            "]\n");
  EXPECT_EQ(JsonValue::array().text(), "[\n]\n");
}
