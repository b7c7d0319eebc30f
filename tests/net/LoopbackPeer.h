// Loopback peers for the connection tests: a plain POSIX listener on a
// 127.x.y.z address, a TcpConnection connected to it, and helpers that time
// calls and wait for conditions with generous limits.
#pragma once

#include "tests/support/Loopback.h"
#include "net/TcpConnection.h"
#include "tests/support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace looptest {

// Address a.b.c.d in network byte order.
inline uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

// 127.0.1.n, the block these tests listen on.
inline uint32_t TestAddress(uint8_t n) {
  return Ipv4(127, 0, uint8_t(LoopbackBlock::SocketToolkit), n);
}

inline sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

// An owned file descriptor.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

// Milliseconds since start, on the steady clock.
inline int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// True when fd gets one of the events within the limit.
inline bool PollFor(int fd, short events, int limitMs) {
  pollfd pfd{fd, events, 0};
  return poll(&pfd, 1, limitMs) > 0 && (pfd.revents & (events | POLLERR | POLLHUP)) != 0;
}

// A TCP socket bound to address:0 (the system picks the port). It listens only
// when a backlog is given; receiveBuffer > 0 shrinks the buffer that accepted
// connections inherit.
class Listener {
public:
  explicit Listener(uint32_t address, int backlog = 16, int receiveBuffer = 0) {
    fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0)
      setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa = SocketAddress(address, 0);
    ok_ = bind(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    socklen_t len = sizeof sa;
    ok_ = ok_ && getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    ok_ = ok_ && (backlog < 0 || listen(fd_.Get(), backlog) == 0);
    address_ = address;
    port_ = ntohs(sa.sin_port);
  }

  bool Ok() const { return ok_; }
  int Get() const { return fd_.Get(); }
  uint32_t Address() const { return address_; }
  uint16_t Port() const { return port_; }

  // A connection waiting to be accepted within the limit.
  bool HasPending(int limitMs) const { return PollFor(fd_.Get(), POLLIN, limitMs); }

  // The next connection (a blocking socket), or an empty Fd when none came.
  Fd Accept(int limitMs = 10000) {
    if (!HasPending(limitMs))
      return Fd();
    return Fd(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

private:
  Fd fd_;
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  bool ok_ = false;
};

// A connection (open, connect) and the listener's side of it.
struct Connection {
  TcpConnection client;
  Fd server;

  bool Ok() const { return client.isOpen() && server.Get() >= 0; }
};

inline Connection Connect(Listener& listener) {
  Connection c;
  const CancelFlag never{false};
  if (c.client.open() ||
      c.client.connect(listener.Address(), listener.Port(), std::chrono::seconds(5), never)) {
    c.client.close();
    return c;
  }
  c.server = listener.Accept();
  return c;
}

}  // namespace looptest
