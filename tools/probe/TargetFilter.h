// The networks /probe may reach (--allow-targets): an exporter reachable from a
// network otherwise tells its callers whether the device port is open on any host
// it can reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/probe/DeviceProbe.h"

struct Ipv4Network {
  uint32_t address = 0;  // host order, the bits below the prefix cleared
  uint32_t mask = 0;
};

// "CIDR[,CIDR...]", each "A.B.C.D/N" or a bare address (/32); false with the
// reason in error.
bool parseNetworks(const std::string& text, std::vector<Ipv4Network>& networks, std::string& error);
// True when networks is empty (any target) or one of them holds the address; an
// IPv6 address is in none of them.
bool targetAllowed(const std::vector<Ipv4Network>& networks, const DeviceAddress& address);
