// A listener with a full accept queue: see FullBacklogListener.h.
#include "tests/support/FullBacklogListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FullBacklogListener::FullBacklogListener(const std::string& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    return;
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0)
    return;
  const int one = 1;
  setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A backlog of 0 holds one connection; the kernel drops the handshakes beyond it.
  if (bind(m_listener, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(m_listener, 0) != 0)
    return;
  for (int i = 0; i < 3; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0)
      return;
    m_fillers.push_back(filler);
    connect(filler, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  }
  // The first filler is in the queue once its connect completes; waited for with a
  // generous limit, as the machine may be busy.
  pollfd first{m_fillers.front(), POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  m_ready = poll(&first, 1, 10000) == 1 &&
            getsockopt(m_fillers.front(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

FullBacklogListener::~FullBacklogListener() {
  for (int fd : m_fillers)
    close(fd);
  if (m_listener >= 0)
    close(m_listener);
}
