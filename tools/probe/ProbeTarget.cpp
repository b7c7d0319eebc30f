// The syntax only; whether a name resolves is the resolver's business.
#include "tools/probe/ProbeTarget.h"

#include "tools/probe/DeviceProbe.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

// Letters, digits, '-', '_' and '.' : what host names and dotted quads are made of.
bool isHostName(const std::string& host) {
  return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

// The resolver takes "127.1", "0x7f.1" and "2130706433" for addresses, which no
// one means as a device's. No host name ends in a label of digits only (no
// top-level domain is numeric), so a host that does is an address, and must be
// a dotted quad.
bool looksNumeric(const std::string& host) {
  const std::string last = host.substr(host.rfind('.') + 1);
  return last.empty() || last.find_first_not_of("0123456789") == std::string::npos ||
         last.rfind("0x", 0) == 0 || last.rfind("0X", 0) == 0;
}

bool isDottedQuad(const std::string& host) {
  DeviceAddress parsed;
  return parseDeviceAddress(host, parsed) && !parsed.ipv6;
}

bool isIpv6(const std::string& host) {
  in6_addr parsed{};
  return host.find('\0') == std::string::npos && inet_pton(AF_INET6, host.c_str(), &parsed) == 1;
}

bool parsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(text);
  if (value < 1 || value > 65535)
    return false;
  port = uint16_t(value);
  return true;
}

}  // namespace

bool parseProbeTarget(const std::string& text, ProbeTarget& target, std::string& error) {
  ProbeTarget parsed;
  std::string portText;
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) {
      error = "no ']' after the IPv6 address";
      return false;
    }
    parsed.host = text.substr(1, close - 1);
    if (!isIpv6(parsed.host)) {
      error = "not an IPv6 address between the brackets";
      return false;
    }
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') {
        error = "expected ':PORT' after the brackets";
        return false;
      }
      hasPort = true;
      portText = text.substr(close + 2);
    }
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    // A bare IPv6 address; with a port it needs the brackets.
    parsed.host = text;
    if (!isIpv6(parsed.host)) {
      error = "not a host, HOST:PORT or [IPv6]:PORT";
      return false;
    }
  } else {
    const size_t colon = text.find(':');
    parsed.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      hasPort = true;
      portText = text.substr(colon + 1);
    }
    if (!isHostName(parsed.host)) {
      error = "not a host name or address";
      return false;
    }
    if (looksNumeric(parsed.host) && !isDottedQuad(parsed.host)) {
      error = "not an IPv4 address in dotted-quad form";
      return false;
    }
  }
  if (hasPort) {
    uint16_t port = 0;
    if (!parsePort(portText, port)) {
      error = "expected a port from 1 to 65535 after ':'";
      return false;
    }
    parsed.port = port;
  }
  target = std::move(parsed);
  return true;
}
