// A probe's target as Prometheus holds it: a host name, an IPv4 address, an IPv6
// address in brackets, each with or without ":PORT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ProbeTarget {
  std::string host;              // a name, a dotted quad or an IPv6 address (no brackets)
  std::optional<uint16_t> port;  // when the target gave one
};

// "switcher-7.example.net", "192.0.2.7:10001", "[2001:db8::7]:10001", ...;
// false with the reason in error for anything else (control characters, spaces,
// an empty host, a port that is not 1..65535).
bool parseProbeTarget(const std::string& text, ProbeTarget& target, std::string& error);
