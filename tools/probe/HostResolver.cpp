// getaddrinfo, so names come from /etc/hosts, DNS or whatever the system's name
// service switch says, as for every other plugin on the host. getaddrinfo has no
// time limit of its own (a DNS server that does not answer holds it for the
// resolver's retries, 10 s and more), so a name is looked up on a thread of its
// own and the caller waits for it until the deadline; the lookup then finishes
// alone and its result is dropped. glibc's getaddrinfo_a would do the same with
// its own threads, but a lookup it cannot cancel must still be kept alive and
// freed after its end, which the shared state here does by itself.
#include "tools/probe/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Lookup {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool found = false;
  DeviceAddress address;
  std::string error;
};

void lookUp(const std::string& host, Lookup& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  const addrinfo* chosen = nullptr;
  for (const addrinfo* a = rc == 0 ? list : nullptr; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      chosen = a;
      break;
    }
    if (a->ai_family == AF_INET6 && !chosen)
      chosen = a;
  }
  std::lock_guard guard(lookup.lock);
  if (chosen && chosen->ai_family == AF_INET) {
    std::memcpy(lookup.address.bytes.data(),
                &reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr, 4);
    lookup.found = true;
  } else if (chosen) {
    lookup.address.ipv6 = true;
    std::memcpy(lookup.address.bytes.data(),
                &reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr, 16);
    lookup.found = true;
  } else {
    lookup.error = rc != 0 ? gai_strerror(rc) : "no address";
  }
  if (list)
    freeaddrinfo(list);
  lookup.done = true;
  lookup.finished.notify_all();
}

}  // namespace

bool resolveDevice(const std::string& host, std::chrono::steady_clock::time_point deadline,
                   DeviceAddress& address, std::string& error) {
  if (parseDeviceAddress(host, address))
    return true;
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([host, lookup] { lookUp(host, *lookup); }).detach();
  } catch (const std::system_error& e) {
    error = "cannot resolve '" + host + "': no thread for the lookup: " + e.code().message();
    return false;
  }
  std::unique_lock guard(lookup->lock);
  if (!lookup->finished.wait_until(guard, deadline, [&] { return lookup->done; })) {
    error = "cannot resolve '" + host + "': no answer within the time limit";
    return false;
  }
  if (!lookup->found) {
    error = "cannot resolve '" + host + "': " + lookup->error;
    return false;
  }
  address = lookup->address;
  return true;
}
