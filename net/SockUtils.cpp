// Socket toolkit: socket options, and connect, send and receive
// loops over non-blocking sockets that wait in short poll() steps so a cancel
// flag is seen within milliseconds.
#include "SockUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t ConnectSleepMs = 100;
constexpr uint32_t ReadyWaitMs = 1;
constexpr int KeepAliveIdleSec = 5;      // first probe after 5000 ms without traffic
constexpr int KeepAliveIntervalSec = 1;  // nearest whole second to 500 ms

// A call that found nothing to do this time rather than failing.
bool IsTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

bool SetIntOption(Socket sock, int level, int name, int value) {
  return setsockopt(sock, level, name, &value, sizeof value) == 0;
}

// base + length x perByte, held at the largest value instead of wrapping round
// to a short limit.
uint32_t SizeLimit(const RecvTimeouts& t, int length) {
  const uint64_t limit = uint64_t(t.base) + uint64_t(uint32_t(length)) * t.perByte;
  return limit > UINT32_MAX ? UINT32_MAX : uint32_t(limit);
}

}  // namespace

void sleepMs(uint32_t ms) {
  using namespace std::chrono;
  if (ms == 0)
    return;
  // The wake-up latency of this thread's recent sleeps, taken off the next request so
  // the pause lasts ms on average instead of ms plus the latency.
  thread_local int64_t overshootNs = 0;
  thread_local uint32_t pauses = 0;
  const int64_t wantNs = int64_t(ms) * 1000000;
  const int64_t askNs = wantNs - overshootNs;
  // Only every fifth pause is timed: the latency changes slowly against the pauses
  // of each exchange, and the two clock reads of a timed pause were a measurable
  // part of the CPU an exchange costs. An odd count lets the timed pause fall on
  // each of the poll loop's two sleeps in turn, so neither alone sets the latency.
  if (++pauses % 5 != 0) {
    std::this_thread::sleep_for(nanoseconds(askNs));
    return;
  }
  const auto start = steady_clock::now();
  std::this_thread::sleep_for(nanoseconds(askNs));
  const int64_t tookNs = duration_cast<nanoseconds>(steady_clock::now() - start).count();
  overshootNs += ((tookNs - askNs) - overshootNs) / 8;
  overshootNs = std::clamp<int64_t>(overshootNs, 0, wantNs / 4);
}

uint32_t tickMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ignoreSigpipe() {
  // A write to a peer that has gone must end as an error, not kill the program.
  std::signal(SIGPIPE, SIG_IGN);
}

bool sockCreate(Socket& sock) {
  sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0)
    sock = InvalidSocket;
  return sock != InvalidSocket;
}

bool sockSetOptions(Socket sock, int bufferSize) {
  // SO_DONTROUTE is left off: it would confine traffic to directly attached
  // networks, and devices behind a router must stay reachable.
  if (!SetIntOption(sock, SOL_SOCKET, SO_OOBINLINE, 1))
    return false;
  if (!SetIntOption(sock, SOL_SOCKET, SO_RCVBUF, bufferSize))
    return false;
  if (!SetIntOption(sock, SOL_SOCKET, SO_SNDBUF, bufferSize))
    return false;
  if (!SetIntOption(sock, SOL_SOCKET, SO_REUSEADDR, 0))
    return false;
  if (!SetIntOption(sock, SOL_SOCKET, SO_KEEPALIVE, 1) ||
      !SetIntOption(sock, IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleSec) ||
      !SetIntOption(sock, IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalSec))
    return false;
  if (!SetIntOption(sock, IPPROTO_TCP, TCP_NODELAY, 1))
    return false;
  const linger noLinger{0, 0};
  return setsockopt(sock, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger) == 0;
}

bool sockSetBlocking(Socket sock, bool blocking) {
  const int flags = fcntl(sock, F_GETFL);
  if (flags < 0)
    return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(sock, F_SETFL, wanted) == 0;
}

bool sockOpen(Socket& sock) {
  return sockCreate(sock) && sockSetOptions(sock, int(SockBufferSize)) &&
         sockSetBlocking(sock, false);
}

bool sockOpenShortLived(Socket& sock) {
  sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0)
    sock = InvalidSocket;
  return sock != InvalidSocket;
}

bool sockConnect(Socket sock, uint32_t address, uint16_t port, uint32_t timeLimit,
                 const CancelFlag& cancel) {
  // Address 0 stands for invalid text; the system would take it for the local host.
  if (address == 0) {
    errno = EADDRNOTAVAIL;
    return false;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (connect(sock, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
    return true;
  // An interrupted connect goes on in the background just like one in progress.
  if (errno != EINPROGRESS && errno != EINTR)
    return false;

  const uint32_t start = tickMs();
  for (;;) {
    if (cancel.load())
      return false;
    pollfd pfd{sock, POLLOUT, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready > 0) {
      if (pfd.revents & POLLNVAL) {
        errno = EBADF;
        return false;
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        return false;
      if (soError != 0) {
        errno = soError;
        return false;
      }
      if (pfd.revents & (POLLERR | POLLHUP)) {
        errno = ENOTCONN;
        return false;
      }
      return (pfd.revents & POLLOUT) != 0;
    }
    if (tickMs() - start >= timeLimit) {
      errno = ETIMEDOUT;
      return false;
    }
    sleepMs(ConnectSleepMs);
  }
}

bool sockSend(Socket sock, const void* buffer, int length, int& sent) {
  if (length < 0) {
    sent = -1;
    errno = EINVAL;
    return false;
  }
  const ssize_t n = send(sock, buffer, size_t(length), MSG_NOSIGNAL);
  sent = n < 0 ? -1 : int(n);
  return n >= 0;
}

bool sockRecv(Socket sock, void* buffer, int length, int& received) {
  if (length <= 0) {
    // A zero-byte receive would look like a closed connection.
    received = -1;
    errno = EINVAL;
    return false;
  }
  const ssize_t n = recv(sock, buffer, size_t(length), 0);
  received = n < 0 ? -1 : int(n);
  if (n == 0)
    errno = ECONNRESET;
  return n > 0;
}

bool sockSelect(Socket readSock, Socket writeSock, Socket errorSock, uint32_t waitMs, int& count) {
  count = 0;
  pollfd fds[3];
  short wanted[3];
  nfds_t n = 0;
  const auto add = [&](Socket sock, short events, short counted) {
    if (sock < 0)
      return;
    fds[n] = pollfd{sock, events, 0};
    wanted[n] = counted;
    ++n;
  };
  // Each set counts what select() would: end of stream and errors make a socket
  // readable and writable, urgent data or a failed connect mark it in the error set.
  add(readSock, POLLIN, POLLIN | POLLHUP | POLLERR);
  add(writeSock, POLLOUT, POLLOUT | POLLERR);
  add(errorSock, POLLPRI, POLLPRI | POLLERR);
  if (n == 0) {
    errno = EINVAL;
    return false;
  }
  const int ready = poll(fds, n, waitMs > uint32_t(INT_MAX) ? INT_MAX : int(waitMs));
  if (ready < 0)
    return errno == EINTR;  // a signal only cut the wait short
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents & POLLNVAL) {
      errno = EBADF;
      return false;
    }
    if (fds[i].revents & wanted[i])
      ++count;
  }
  return true;
}

bool sockCanWrite(Socket sock, bool& writable) {
  int count = 0;
  const bool ok = sockSelect(InvalidSocket, sock, InvalidSocket, ReadyWaitMs, count);
  writable = ok && count > 0;
  return ok;
}

bool sockCanRead(Socket sock, bool& readable) {
  int count = 0;
  const bool ok = sockSelect(sock, InvalidSocket, InvalidSocket, ReadyWaitMs, count);
  readable = ok && count > 0;
  return ok;
}

bool sockSendAll(Socket sock, const void* buffer, int length, uint32_t timeLimit) {
  if (length < 0) {
    errno = EINVAL;
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int total = 0;
  const uint32_t start = tickMs();
  for (;;) {
    if (timeLimit != 0 && tickMs() - start > timeLimit) {
      errno = ETIMEDOUT;
      return false;
    }
    // The send is tried first and the readiness wait comes only when the socket
    // would not take the bytes: an idle connection always takes a request at once,
    // and the wait would cost one system call per exchange for nothing. What goes
    // out and when is the same; a pending error fails the send just as the wait
    // would have reported it.
    int sent = 0;
    if (sockSend(sock, bytes + total, length - total, sent))
      total += sent;
    else if (!IsTransient(errno))
      return false;
    if (total >= length)
      return true;
    bool writable = false;
    if (!sockCanWrite(sock, writable))
      return false;
  }
}

bool sockRecvAll(Socket sock, void* buffer, int length, RecvTimeouts timeouts,
                 const CancelFlag& cancel, RecvPace pace) {
  if (length < 0) {
    errno = EINVAL;
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  int total = 0;
  const uint32_t start = tickMs();
  uint32_t lastData = start;
  const uint32_t sizeLimit = SizeLimit(timeouts, length);
  for (;;) {
    if (cancel.load())
      return false;
    const uint32_t now = tickMs();
    bool timedOut = false;
    if (timeouts.total != 0) {
      timedOut = now - start > timeouts.total;
    } else {
      if (timeouts.idle != 0 && now - lastData > timeouts.idle)
        timedOut = true;
      if (timeouts.perByte != 0 && now - start > sizeLimit)
        timedOut = true;
    }
    if (timedOut) {
      errno = ETIMEDOUT;
      return false;
    }
    // Receives what has come; false on a failure (nothing there yet is none).
    const auto receive = [&] {
      int received = 0;
      if (sockRecv(sock, bytes + total, length - total, received)) {
        total += received;
        lastData = now;
        return true;
      }
      return IsTransient(errno);
    };
    // A pass is a readiness wait of at most 1 ms and a receive of what came. With
    // receiveFirst the receive is tried at once and the wait comes only when
    // nothing was there; the bytes are taken in the same pass either way.
    bool wait = true;
    if (pace.receiveFirst && total < length) {
      const int before = total;
      if (!receive())
        return false;
      wait = total == before;
    }
    if (wait) {
      bool readable = false;
      if (!sockCanRead(sock, readable))
        return false;
      if (readable && total < length && !receive())
        return false;
    }
    const bool done = total >= length;
    if (!done || pace.pauseAfterLast)
      sleepMs(pace.pauseMs);
    if (done)
      return true;
  }
}

bool sockClose(Socket& sock) {
  const bool ok = close(sock) == 0;
  sock = InvalidSocket;
  return ok;
}

bool sockShutdown(Socket& sock) {
  if (sock == InvalidSocket)
    return true;
  shutdown(sock, SHUT_RDWR);
  return sockClose(sock);
}
