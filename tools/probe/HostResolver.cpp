// getaddrinfo, so names come from /etc/hosts, DNS or whatever the system's name
// service switch says, as for every other plugin on the host.
#include "tools/probe/HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

bool resolveHost(const std::string& host, std::string& address, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the devices speak IPv4 only
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0 || !list) {
    error = "cannot resolve '" + host + "': " + (rc != 0 ? gai_strerror(rc) : "no address");
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, text,
            sizeof text);
  freeaddrinfo(list);
  address = text;
  return true;
}
