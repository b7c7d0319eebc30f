// Socket toolkit: free functions over non-blocking IPv4 TCP sockets.
// Every wait is a short readiness wait, so a worker thread never blocks long in a
// socket call and sees its cancel flag soon. Failures return false and leave the
// reason in errno (SockLastError): ETIMEDOUT when a time limit ran out, ECONNRESET
// when the peer closed the connection during a receive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

using TSocket = int;
constexpr TSocket INVALID_SOCK = -1;

// A one-byte flag another thread may set at any moment; the toolkit only reads it.
using TCancelFlag = std::atomic<bool>;

// Time-out rules of one receive, in milliseconds; 0 switches a rule off.
struct TRecvTimeouts {
  uint32_t Total = 0;    // whole receive; when nonzero the other three are ignored
  uint32_t Idle = 0;     // longest time without any byte
  uint32_t Base = 0;     // fixed part of the size-dependent limit (only with PerByte)
  uint32_t PerByte = 0;  // milliseconds per requested byte
};

constexpr uint32_t SockBufferSize = 4194304;

// Wrapping 32-bit millisecond tick of a steady clock; elapsed = now - start (unsigned).
uint32_t GetTickCount32();

// Sleeps ms milliseconds (nothing for 0). Each thread learns the wake-up latency
// of its sleeps and asks for that much less, so a pause lasts ms on average.
void SleepMs(uint32_t ms);

// Socket layer start and end. Start makes sure a write to a closed peer never
// raises SIGPIPE.
void SockStartup();
void SockCleanup();

// Dotted-quad text to an IPv4 address in network byte order; 0 for invalid text.
uint32_t StrToInAddr(std::string_view text);

int SockLastError();
bool SockCreate(TSocket& sock);
bool SockSetOptions(TSocket sock, int bufferSize);
bool SockSetBlocking(TSocket sock, bool blocking);
bool SockOpen(TSocket& sock);
// address in network byte order, port in host order. Address 0 is refused at once.
bool SockConnect(TSocket sock, uint32_t address, uint16_t port, uint32_t timeLimit,
                 const TCancelFlag& cancel);
bool SockSend(TSocket sock, const void* buffer, int length, int& sent);
bool SockRecv(TSocket sock, void* buffer, int length, int& received);
// One readiness wait on up to three single-socket sets (INVALID_SOCK = absent).
bool SockSelect(TSocket readSock, TSocket writeSock, TSocket errorSock, uint32_t waitMs,
                int& count);
bool SockCanWrite(TSocket sock, bool& writable);
bool SockCanRead(TSocket sock, bool& readable);
bool SockSendAll(TSocket sock, const void* buffer, int length, uint32_t timeLimit);
bool SockRecvAll(TSocket sock, void* buffer, int length, TRecvTimeouts timeouts,
                 const TCancelFlag& cancel);
bool SockClose(TSocket& sock);
bool SockShutdown(TSocket& sock);
