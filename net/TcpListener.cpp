// The listener's socket set-up and its accept loop.
#include "net/TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

TcpListener::TcpListener(TcpListener&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

std::error_code TcpListener::listen(const std::string& address, uint16_t port, int backlog) {
  close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    return {EINVAL, std::system_category()};
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {errno, std::system_category()};
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd, backlog) != 0) {
    const std::error_code error(errno, std::system_category());
    ::close(fd);
    return error;
  }
  m_fd = fd;
  return {};
}

TcpConnection TcpListener::accept(std::error_code& error) {
  error.clear();
  if (m_fd < 0) {
    error.assign(EBADF, std::system_category());
    return TcpConnection();
  }
  for (;;) {
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
      return TcpConnection(fd);
    // A peer that gave up before its turn, or a signal: try the next one.
    if (errno == ECONNABORTED || errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      error.assign(errno, std::system_category());
    return TcpConnection();
  }
}

uint16_t TcpListener::port() const {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
    return 0;
  return ntohs(sa.sin_port);
}

void TcpListener::close() {
  if (m_fd >= 0)
    ::close(std::exchange(m_fd, -1));
}
