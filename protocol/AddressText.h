// A device's IPv4 address from text, in the one place every program reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class AddressSyntax {
  // The row's address field. Besides the dotted quad it takes what the panel has
  // always taken from the operator and from settings files of earlier versions:
  // blanks and control characters around the fields, fields in double quotes and
  // "$"/"0x" hexadecimal numbers. Narrowing it would leave rows of existing
  // settings files unable to connect.
  RowField,
  // Exactly four decimal numbers 0..255 joined by dots, nothing around them: what
  // the probe and its exporter accept from a command line or a scrape.
  DottedQuad,
};

// The address in network byte order, or nothing for text that is no address.
std::optional<uint32_t> parseIPv4(std::string_view text,
                                  AddressSyntax syntax = AddressSyntax::RowField);
