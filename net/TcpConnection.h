// A non-blocking IPv4 TCP socket that owns its descriptor and closes it in its
// destructor. Every wait is a short readiness wait, so a worker thread never blocks
// long in a socket call and sees its cancel flag soon. Results are error codes:
// timed_out when a time limit ran out, connection_reset when the peer closed the
// connection during a receive, operation_canceled when the cancel flag was set,
// otherwise the system's own error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>

// A flag another thread may set at any moment; the connection only reads it.
using CancelFlag = std::atomic<bool>;

// How the passes of a receive are paced. The default: a readiness wait of at most
// 1 ms before each receive and a 1 ms pause after it. The panel's poll loop takes
// the pause after the last pass itself, together with the pause that follows it.
// A one-shot reader that has already waited for the bytes takes them at once.
struct RecvPace {
  std::chrono::milliseconds pause{1};  // after each pass; 0 for none
  bool receiveFirst = false;   // receive at once, wait (at most 1 ms) only when nothing came
  bool pauseAfterLast = true;  // false: the caller takes the pause after the last pass itself
};

// Makes sure a write to a closed peer never raises SIGPIPE; call once at start.
void ignoreSigpipe();

class TcpConnection {
public:
  TcpConnection() = default;
  // Takes over an open descriptor (a stream socket made elsewhere, e.g. a socket pair).
  explicit TcpConnection(int fd) noexcept : m_fd(fd) {}
  ~TcpConnection() { close(); }

  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // A new non-blocking socket with the long-lived link's options: 4 MiB buffers,
  // keep-alive after 5 s idle every 1 s, no delay, urgent data inline, no linger.
  // A socket held before is closed first.
  std::error_code open();
  // A non-blocking socket without those options: for a connection that carries one
  // exchange and closes. IPv4 unless ipv6 is set (for connect6).
  std::error_code openShortLived(bool ipv6 = false);

  // Thread-safe: true from a successful open until close.
  bool isOpen() const { return m_fd.load() >= 0; }
  int nativeHandle() const { return m_fd.load(); }

  // address in network byte order, port in host order. Address 0 is refused at once
  // (address_not_available). A limit of 0 looks once whether the connect is done.
  std::error_code connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeLimit,
                          const CancelFlag& cancel);
  // The same to an IPv6 address (16 bytes, network order), on a socket opened with
  // openShortLived(true).
  std::error_code connect6(const uint8_t* address, uint16_t port,
                           std::chrono::milliseconds timeLimit, const CancelFlag& cancel);
  // Sends all length bytes; timed_out when the peer has not taken them within the limit.
  std::error_code sendAll(const void* buffer, size_t length, std::chrono::milliseconds timeLimit);
  // Receives exactly length bytes within the limit. The cancel flag is read before
  // each pass; a set flag leaves the bytes not yet read in the socket.
  std::error_code receiveAll(void* buffer, size_t length, std::chrono::milliseconds timeLimit,
                             const CancelFlag& cancel, RecvPace pace = {});
  // One send of what the socket takes now, without waiting; sent says how much went
  // (0 when the socket is full, which is no error).
  std::error_code sendSome(const void* buffer, size_t length, size_t& sent);
  // One receive of what has come, up to capacity, without waiting; received is 0
  // when nothing was there. The peer's end of the stream is connection_reset.
  std::error_code receiveSome(void* buffer, size_t capacity, size_t& received);
  // One readiness wait; timed_out when the socket did not become ready within the
  // limit. The end of the stream and a pending error count as readable.
  std::error_code waitReadable(std::chrono::milliseconds limit) const;
  std::error_code waitWritable(std::chrono::milliseconds limit) const;

  // Ends both directions: the peer sees the end of the stream, and a call of the
  // owner's that waits on the socket ends at its next look. Thread-safe: another
  // thread may call it while the owner works with the connection.
  void shutdown();
  // Closes the socket (nothing when none is open).
  void close();
  // Closes with a linger time of 0: the peer gets a reset instead of the orderly end.
  void abort();

private:
  // The owner alone opens, closes and uses the descriptor. isOpen and shutdown may
  // come from another thread, so the descriptor is atomic, and every change of it
  // and every shutdown holds m_handleLock: without the lock, a shutdown that read
  // the descriptor just before the owner closed it could reach an unrelated socket
  // that was given the same number in between.
  void adopt(int fd);
  std::error_code connectTo(const void* peer, unsigned length, std::chrono::milliseconds timeLimit,
                            const CancelFlag& cancel);
  int release();

  std::atomic<int> m_fd{-1};
  std::mutex m_handleLock;
};
