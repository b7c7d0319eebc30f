// Socket toolkit: free functions over non-blocking IPv4 TCP sockets.
// Every wait is a short readiness wait, so a worker thread never blocks long in a
// socket call and sees its cancel flag soon. Failures return false and leave the
// reason in errno: ETIMEDOUT when a time limit ran out, ECONNRESET when the peer
// closed the connection during a receive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

using Socket = int;
constexpr Socket InvalidSocket = -1;

// A one-byte flag another thread may set at any moment; the toolkit only reads it.
using CancelFlag = std::atomic<bool>;

// Time-out rules of one receive, in milliseconds; 0 switches a rule off.
struct RecvTimeouts {
  uint32_t total = 0;    // whole receive; when nonzero the other three are ignored
  uint32_t idle = 0;     // longest time without any byte
  uint32_t base = 0;     // fixed part of the size-dependent limit (only with perByte)
  uint32_t perByte = 0;  // milliseconds per requested byte
};

// How the passes of a receive are paced. The default: a readiness wait of at most
// 1 ms before each receive and a 1 ms pause after it. The panel's poll loop takes
// the pause after the last pass itself, together with the pause that follows it.
// A one-shot reader that has already waited for the bytes takes them at once.
struct RecvPace {
  uint32_t pauseMs = 1;        // after each pass; 0 for none
  bool receiveFirst = false;   // receive at once, wait (at most 1 ms) only when nothing came
  bool pauseAfterLast = true;  // false: the caller takes the pause after the last pass itself
};

constexpr uint32_t SockBufferSize = 4194304;

// Wrapping 32-bit millisecond tick of a steady clock; elapsed = now - start (unsigned).
uint32_t tickMs();

// Sleeps ms milliseconds (nothing for 0). Each thread learns the wake-up latency
// of its sleeps and asks for that much less, so a pause lasts ms on average.
void sleepMs(uint32_t ms);

// Makes sure a write to a closed peer never raises SIGPIPE; call once at start.
void ignoreSigpipe();

bool sockCreate(Socket& sock);
bool sockSetOptions(Socket sock, int bufferSize);
bool sockSetBlocking(Socket sock, bool blocking);
bool sockOpen(Socket& sock);
// A non-blocking socket without the long-lived link's options (buffers, keep-alive,
// no delay): for a connection that carries one exchange and closes.
bool sockOpenShortLived(Socket& sock);
// address in network byte order, port in host order. Address 0 is refused at once.
bool sockConnect(Socket sock, uint32_t address, uint16_t port, uint32_t timeLimit,
                 const CancelFlag& cancel);
bool sockSend(Socket sock, const void* buffer, int length, int& sent);
bool sockRecv(Socket sock, void* buffer, int length, int& received);
// One readiness wait on up to three single-socket sets (InvalidSocket = absent).
bool sockSelect(Socket readSock, Socket writeSock, Socket errorSock, uint32_t waitMs, int& count);
bool sockCanWrite(Socket sock, bool& writable);
bool sockCanRead(Socket sock, bool& readable);
bool sockSendAll(Socket sock, const void* buffer, int length, uint32_t timeLimit);
bool sockRecvAll(Socket sock, void* buffer, int length, RecvTimeouts timeouts,
                 const CancelFlag& cancel, RecvPace pace = {});
bool sockClose(Socket& sock);
bool sockShutdown(Socket& sock);
