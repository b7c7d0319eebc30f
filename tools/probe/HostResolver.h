// The plugin's -H: a host name or address turned into the IPv4 address probed.
#pragma once

#include <string>

// The first IPv4 address getaddrinfo gives for host (a name or a dotted quad);
// false with the resolver's reason in error.
bool resolveHost(const std::string& host, std::string& address, std::string& error);
