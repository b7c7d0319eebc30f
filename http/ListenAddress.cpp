/*
 * Splits a listen address at its last colon and fills in address only once host and port have both
 * passed.
 */
#include "http/ListenAddress.h"

bool parseHostPort(const std::string& text, ListenAddress& address, std::string& error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "expected [HOST]:PORT, got '" + text + "'";
    return false;
  }
  // Empty for ":9100", which openListeners takes as the wildcard.
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  // "[::1]:9100" gives "::1"; a bare "::1:9100" is refused.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos || host.find_first_of("[]") != std::string::npos) {
    error = "an IPv6 address goes in brackets: [ADDRESS]:PORT, got '" + text + "'";
    return false;
  }
  // The earlier tests keep std::stoi from throwing: digits only, and at most 99999, which fits an
  // int.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
    error = "expected a port from 0 to 65535 in '" + text + "'";
    return false;
  }
  address.host = host;
  address.port = std::stoi(port);
  return true;
}
