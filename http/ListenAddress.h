// Where a server listens, as the command lines give it. Apart from the server, so
// that a program that only parses it (the plugin) does not link the HTTP library.
#pragma once

#include <string>

// One "[HOST]:PORT" to listen on; host "" is every address (IPv6 and IPv4).
struct ListenAddress {
  std::string host;
  int port = 0;  // 0: any free port
};

// "HOST:PORT", ":PORT", "[V6]:PORT" or a name with a port; false for anything else.
bool parseHostPort(const std::string& text, ListenAddress& address, std::string& error);
