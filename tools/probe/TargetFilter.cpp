// Addresses are compared as numbers under each network's mask.
#include "tools/probe/TargetFilter.h"

#include <arpa/inet.h>

#include <cstring>

#include "protocol/AddressText.h"

namespace {

// Parses a comma-separated list of networks into address and mask pairs, and tests device
// addresses against them. Both sides are brought to host order, so one AND and one comparison
// decide a match. This relies on parseNetworks having cleared the address bits below the prefix; a
// network with such bits set would match nothing.
bool parseAddress(const std::string& text, uint32_t& address) {
  const std::optional<uint32_t> parsed = parseIPv4(text, AddressSyntax::DottedQuad);
  if (!parsed)
    return false;
  address = ntohl(*parsed);
  return true;
}

}  // namespace

bool parseNetworks(const std::string& text, std::vector<Ipv4Network>& networks,
                   std::string& error) {
  // Filled apart, so the caller's list is unchanged when an item is refused.
  std::vector<Ipv4Network> parsed;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
    const size_t slash = item.find('/');
    const std::string bits = slash == std::string::npos ? "32" : item.substr(slash + 1);
    Ipv4Network network;
    // The checks on length and digits come before stoi, which would throw on text without a
    // number.
    if (!parseAddress(item.substr(0, slash), network.address) || bits.empty() || bits.size() > 2 ||
        bits.find_first_not_of("0123456789") != std::string::npos || std::stoi(bits) > 32) {
      error = "'" + item + "' is not a network in the form A.B.C.D/N";
      return false;
    }
    const int prefix = std::stoi(bits);
    // Prefix 24 gives 0xFFFFFF00. Zero is handled apart, as shifting a 32-bit value by 32 is
    // undefined.
    network.mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
    network.address &= network.mask;
    parsed.push_back(network);
    if (comma == std::string::npos)
      break;
    from = comma + 1;
  }
  networks = std::move(parsed);
  return true;
}

bool targetAllowed(const std::vector<Ipv4Network>& networks, const DeviceAddress& address) {
  if (networks.empty())
    return true;
  // Must come before the copy, which would take the first four bytes of an IPv6 address for an
  // IPv4 one.
  if (address.ipv6)
    return false;
  uint32_t value = 0;
  std::memcpy(&value, address.bytes.data(), 4);
  value = ntohl(value);
  for (const Ipv4Network& n : networks)
    if ((value & n.mask) == n.address)
      return true;
  return false;
}
