// A non-blocking IPv4 TCP listener that owns its descriptor and closes it in its
// destructor; the connections it accepts are TcpConnections.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "net/TcpConnection.h"

class TcpListener {
public:
  TcpListener() = default;
  ~TcpListener() { close(); }

  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on a dotted IPv4 address and a port (host order; 0 lets the system
  // pick one) with SO_REUSEADDR, so a restart does not wait for the old links'
  // TIME_WAIT. A listener held before is closed first. Text that is no IPv4
  // address gives invalid_argument.
  std::error_code listen(const std::string& address, uint16_t port, int backlog);

  // The next pending connection, non-blocking and close-on-exec, or an empty one
  // when none is pending (error stays clear) or the accept failed (error says why).
  TcpConnection accept(std::error_code& error);

  // The port the listener is bound to, 0 when it is not open.
  uint16_t port() const;
  bool isOpen() const { return m_fd >= 0; }
  int nativeHandle() const { return m_fd; }
  void close();

private:
  int m_fd = -1;
};
