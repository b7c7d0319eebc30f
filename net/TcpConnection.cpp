// The connection's socket options, and its connect, send and receive loops over a
// non-blocking socket that wait in short poll() steps so a cancel flag is seen
// within milliseconds.
#include "net/TcpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <utility>

#include "net/Pacing.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds ConnectSleep{100};
constexpr int ReadyWaitMs = 1;
constexpr int BufferSize = 4194304;
constexpr int KeepAliveIdleSec = 5;      // first probe after 5000 ms without traffic
constexpr int KeepAliveIntervalSec = 1;  // nearest whole second to 500 ms

std::error_code systemError(int err = errno) { return {err, std::system_category()}; }

// A call that found nothing to do this time rather than failing.
bool isTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Milliseconds since a tick, for comparison with a limit.
milliseconds since(uint32_t startTick) { return milliseconds(tickMs() - startTick); }

bool setIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool setLinkOptions(int fd) {
  // SO_DONTROUTE is left off: it would confine traffic to directly attached
  // networks, and devices behind a router must stay reachable.
  if (!setIntOption(fd, SOL_SOCKET, SO_OOBINLINE, 1) ||
      !setIntOption(fd, SOL_SOCKET, SO_RCVBUF, BufferSize) ||
      !setIntOption(fd, SOL_SOCKET, SO_SNDBUF, BufferSize) ||
      !setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 0))
    return false;
  if (!setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) ||
      !setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleSec) ||
      !setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalSec))
    return false;
  if (!setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1))
    return false;
  const linger noLinger{0, 0};
  return setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger) == 0;
}

// One poll() on the socket. ready: one of the counted events came. A signal that
// cut the wait short is no failure; a closed descriptor is.
std::error_code pollOnce(int fd, short events, short counted, int waitMs, bool& ready) {
  ready = false;
  if (fd < 0)  // poll() would skip it and wait out the time for nothing
    return systemError(EBADF);
  pollfd pfd{fd, events, 0};
  if (poll(&pfd, 1, waitMs) < 0)
    return errno == EINTR ? std::error_code() : systemError();
  if (pfd.revents & POLLNVAL)
    return systemError(EBADF);
  ready = (pfd.revents & counted) != 0;
  return {};
}

// What select() would count: end of stream and errors make a socket readable and
// writable.
constexpr short ReadableEvents = POLLIN | POLLHUP | POLLERR;
constexpr short WritableEvents = POLLOUT | POLLERR;

int pollMs(milliseconds limit) {
  return int(std::clamp<milliseconds::rep>(limit.count(), 0, INT_MAX));
}

}  // namespace

void ignoreSigpipe() {
  // A write to a peer that has gone must end as an error, not kill the program.
  std::signal(SIGPIPE, SIG_IGN);
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : m_fd(other.release()) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    const int fd = other.release();
    close();
    adopt(fd);
  }
  return *this;
}

void TcpConnection::adopt(int fd) {
  std::lock_guard lock(m_handleLock);
  m_fd.store(fd);
}

int TcpConnection::release() {
  std::lock_guard lock(m_handleLock);
  return m_fd.exchange(-1);
}

std::error_code TcpConnection::open() {
  close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return systemError();
  int flags = -1;
  if (!setLinkOptions(fd) || (flags = fcntl(fd, F_GETFL)) < 0 ||
      fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const std::error_code error = systemError();
    ::close(fd);
    return error;
  }
  adopt(fd);
  return {};
}

std::error_code TcpConnection::openShortLived(bool ipv6) {
  close();
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return systemError();
  adopt(fd);
  return {};
}

std::error_code TcpConnection::connect(uint32_t address, uint16_t port, milliseconds timeLimit,
                                       const CancelFlag& cancel) {
  // Address 0 stands for invalid text; the system would take it for the local host.
  if (address == 0)
    return std::make_error_code(std::errc::address_not_available);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  return connectTo(&peer, sizeof peer, timeLimit, cancel);
}

std::error_code TcpConnection::connect6(const uint8_t* address, uint16_t port,
                                        milliseconds timeLimit, const CancelFlag& cancel) {
  sockaddr_in6 peer{};
  peer.sin6_family = AF_INET6;
  peer.sin6_port = htons(port);
  std::copy(address, address + 16, peer.sin6_addr.s6_addr);
  return connectTo(&peer, sizeof peer, timeLimit, cancel);
}

std::error_code TcpConnection::connectTo(const void* peer, unsigned length, milliseconds timeLimit,
                                         const CancelFlag& cancel) {
  const int fd = m_fd.load();
  if (::connect(fd, static_cast<const sockaddr*>(peer), socklen_t(length)) == 0)
    return {};
  // An interrupted connect goes on in the background just like one in progress.
  if (errno != EINPROGRESS && errno != EINTR)
    return systemError();

  const uint32_t start = tickMs();
  for (;;) {
    if (cancel.load())
      return std::make_error_code(std::errc::operation_canceled);
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready < 0 && errno != EINTR)
      return systemError();
    if (ready > 0) {
      if (pfd.revents & POLLNVAL)
        return systemError(EBADF);
      int soError = 0;
      socklen_t len = sizeof soError;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        return systemError();
      if (soError != 0)
        return systemError(soError);
      if ((pfd.revents & (POLLERR | POLLHUP)) || !(pfd.revents & POLLOUT))
        return systemError(ENOTCONN);
      return {};
    }
    if (since(start) >= timeLimit)
      return std::make_error_code(std::errc::timed_out);
    sleepFor(ConnectSleep);
  }
}

std::error_code TcpConnection::sendAll(const void* buffer, size_t length, milliseconds timeLimit) {
  const int fd = m_fd.load();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t total = 0;
  const uint32_t start = tickMs();
  for (;;) {
    if (since(start) > timeLimit)
      return std::make_error_code(std::errc::timed_out);
    // The send is tried first and the readiness wait comes only when the socket
    // would not take the bytes: an idle connection always takes a request at once,
    // and the wait would cost one system call per exchange for nothing. What goes
    // out and when is the same; a pending error fails the send just as the wait
    // would have reported it.
    const ssize_t sent = send(fd, bytes + total, length - total, MSG_NOSIGNAL);
    if (sent >= 0)
      total += size_t(sent);
    else if (!isTransient(errno))
      return systemError();
    if (total >= length)
      return {};
    bool writable = false;
    if (const std::error_code error = pollOnce(fd, POLLOUT, WritableEvents, ReadyWaitMs, writable))
      return error;
  }
}

std::error_code TcpConnection::receiveAll(void* buffer, size_t length, milliseconds timeLimit,
                                          const CancelFlag& cancel, RecvPace pace) {
  const int fd = m_fd.load();
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  const uint32_t start = tickMs();
  // Receives what has come; an error only for a failure (nothing there yet is none).
  // The peer's end of the stream is a failure, not a receive of 0 bytes.
  const auto receive = [&]() -> std::error_code {
    const ssize_t n = recv(fd, bytes + total, length - total, 0);
    if (n > 0) {
      total += size_t(n);
      return {};
    }
    if (n == 0)
      return std::make_error_code(std::errc::connection_reset);
    return isTransient(errno) ? std::error_code() : systemError();
  };
  for (;;) {
    if (cancel.load())
      return std::make_error_code(std::errc::operation_canceled);
    if (since(start) > timeLimit)
      return std::make_error_code(std::errc::timed_out);
    // A pass is a readiness wait of at most 1 ms and a receive of what came. With
    // receiveFirst the receive is tried at once and the wait comes only when
    // nothing was there; the bytes are taken in the same pass either way.
    bool wait = true;
    if (pace.receiveFirst && total < length) {
      const size_t before = total;
      if (const std::error_code error = receive())
        return error;
      wait = total == before;
    }
    if (wait) {
      bool readable = false;
      if (const std::error_code error = pollOnce(fd, POLLIN, ReadableEvents, ReadyWaitMs, readable))
        return error;
      if (readable && total < length) {
        if (const std::error_code error = receive())
          return error;
      }
    }
    const bool done = total >= length;
    if (!done || pace.pauseAfterLast)
      sleepFor(pace.pause);
    if (done)
      return {};
  }
}

std::error_code TcpConnection::sendSome(const void* buffer, size_t length, size_t& sent) {
  sent = 0;
  const ssize_t n = send(m_fd.load(), buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0)
    sent = size_t(n);
  else if (!isTransient(errno))
    return systemError();
  return {};
}

std::error_code TcpConnection::receiveSome(void* buffer, size_t capacity, size_t& received) {
  received = 0;
  const ssize_t n = recv(m_fd.load(), buffer, capacity, MSG_DONTWAIT);
  if (n > 0)
    received = size_t(n);
  else if (n == 0)
    return std::make_error_code(std::errc::connection_reset);
  else if (!isTransient(errno))
    return systemError();
  return {};
}

std::error_code TcpConnection::waitReadable(milliseconds limit) const {
  bool ready = false;
  if (const std::error_code error =
          pollOnce(m_fd.load(), POLLIN, ReadableEvents, pollMs(limit), ready))
    return error;
  return ready ? std::error_code() : std::make_error_code(std::errc::timed_out);
}

std::error_code TcpConnection::waitWritable(milliseconds limit) const {
  bool ready = false;
  if (const std::error_code error =
          pollOnce(m_fd.load(), POLLOUT, WritableEvents, pollMs(limit), ready))
    return error;
  return ready ? std::error_code() : std::make_error_code(std::errc::timed_out);
}

void TcpConnection::shutdown() {
  std::lock_guard lock(m_handleLock);
  const int fd = m_fd.load();
  if (fd >= 0)
    ::shutdown(fd, SHUT_RDWR);
}

void TcpConnection::close() {
  const int fd = release();
  if (fd >= 0)
    ::close(fd);
}

void TcpConnection::abort() {
  const int fd = release();
  if (fd < 0)
    return;
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}
