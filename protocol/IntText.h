// Integer text as the operator and the settings file write it: an optional sign,
// then decimal digits or hexadecimal digits behind "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits; leading zeros never make a number octal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The value, or nothing when the text is not such an integer or lies outside
// the signed 32-bit range.
std::optional<int32_t> parseInt32(std::string_view text);
