// Socket set-up and single calls: the option set, blocking mode, readiness
// waits, one receive, closing and shutting down.
#include "LoopbackPeer.h"
#include "SockUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <chrono>

using namespace looptest;

namespace {

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0) << "option " << name;
  return value;
}

bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(sockOpen, GivesConfiguredNonBlockingSocket) {
  Socket sock = InvalidSocket;
  ASSERT_TRUE(sockOpen(sock));
  ASSERT_NE(sock, InvalidSocket);

  EXPECT_NE(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_DONTROUTE), 0);  // devices may sit behind a router
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_OOBINLINE), 1);
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_REUSEADDR), 0);
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(IntOption(sock, IPPROTO_TCP, TCP_KEEPIDLE), 5);
  EXPECT_EQ(IntOption(sock, IPPROTO_TCP, TCP_KEEPINTVL), 1);
  EXPECT_EQ(IntOption(sock, IPPROTO_TCP, TCP_NODELAY), 1);
  // The system caps the buffers; asking for 4 MiB must at least raise them.
  EXPECT_GT(IntOption(sock, SOL_SOCKET, SO_RCVBUF), 131072);
  EXPECT_GT(IntOption(sock, SOL_SOCKET, SO_SNDBUF), 131072);
  linger l{1, 99};
  socklen_t len = sizeof l;
  ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_LINGER, &l, &len), 0);
  EXPECT_EQ(l.l_onoff, 0);
  EXPECT_EQ(l.l_linger, 0);

  EXPECT_TRUE(sockShutdown(sock));
  EXPECT_EQ(sock, InvalidSocket);
}

TEST(sockSetOptions, FailsWhereTheOptionsDoNotApply) {
  // Not a socket: the first option is refused.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  EXPECT_FALSE(sockSetOptions(readEnd.Get(), int(SockBufferSize)));
  EXPECT_EQ(errno, ENOTSOCK);

  // A datagram socket takes the socket-level options but not the TCP keep-alive.
  Fd udp(socket(AF_INET, SOCK_DGRAM, 0));
  ASSERT_GE(udp.Get(), 0);
  EXPECT_FALSE(sockSetOptions(udp.Get(), int(SockBufferSize)));
  EXPECT_EQ(IntOption(udp.Get(), SOL_SOCKET, SO_OOBINLINE), 1);
  EXPECT_EQ(IntOption(udp.Get(), SOL_SOCKET, SO_KEEPALIVE), 1);

  EXPECT_FALSE(sockSetOptions(-1, int(SockBufferSize)));
}

TEST(sockSetBlocking, SwitchesModeBothWays) {
  Socket sock = InvalidSocket;
  ASSERT_TRUE(sockCreate(sock));
  EXPECT_TRUE(sockSetBlocking(sock, false));
  EXPECT_NE(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(sockSetBlocking(sock, true));
  EXPECT_EQ(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(sockClose(sock));
  EXPECT_FALSE(sockSetBlocking(-1, false));
}

TEST(sockClose, AlwaysForgetsTheHandle) {
  Socket sock = InvalidSocket;
  ASSERT_TRUE(sockCreate(sock));
  const int fd = sock;
  EXPECT_TRUE(sockClose(sock));
  EXPECT_EQ(sock, InvalidSocket);
  EXPECT_FALSE(IsOpenFd(fd));

  sock = InvalidSocket;
  EXPECT_FALSE(sockClose(sock));
  EXPECT_EQ(sock, InvalidSocket);
}

TEST(sockShutdown, DoesNothingOnNoSocket) {
  Socket sock = InvalidSocket;
  EXPECT_TRUE(sockShutdown(sock));
  EXPECT_EQ(sock, InvalidSocket);
}

TEST(sockShutdown, ClosesAConnectionThePeerSeesEnd) {
  Listener listener(TestAddress(10));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());
  const int fd = c.client;

  EXPECT_TRUE(sockShutdown(c.client));
  EXPECT_EQ(c.client, InvalidSocket);
  EXPECT_FALSE(IsOpenFd(fd));
  ASSERT_TRUE(PollFor(c.server.Get(), POLLIN, 10000));
  char byte;
  EXPECT_EQ(recv(c.server.Get(), &byte, 1, 0), 0);
}

TEST(sockShutdown, ClosesAnUnconnectedSocket) {
  Socket sock = InvalidSocket;
  ASSERT_TRUE(sockOpen(sock));
  const int fd = sock;
  EXPECT_TRUE(sockShutdown(sock));
  EXPECT_EQ(sock, InvalidSocket);
  EXPECT_FALSE(IsOpenFd(fd));
}

TEST(sockSelect, CountsEachReadySet) {
  Listener listener(TestAddress(11));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());

  bool readable = true, writable = false;
  EXPECT_TRUE(sockCanRead(c.client, readable));
  EXPECT_FALSE(readable);
  EXPECT_TRUE(sockCanWrite(c.client, writable));
  EXPECT_TRUE(writable);

  ASSERT_EQ(send(c.server.Get(), "ab", 2, 0), 2);
  EXPECT_TRUE(WaitUntil([&] { return sockCanRead(c.client, readable) && readable; }));
  int count = -1;
  EXPECT_TRUE(sockSelect(c.client, c.client, InvalidSocket, 0, count));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(sockSelect(c.client, InvalidSocket, c.client, 0, count));
  EXPECT_EQ(count, 1);  // no urgent data, no error
}

TEST(sockSelect, FailsWithoutASocketOrOnAClosedOne) {
  int count = -1;
  EXPECT_FALSE(sockSelect(InvalidSocket, InvalidSocket, InvalidSocket, 1, count));

  Socket sock = InvalidSocket;
  ASSERT_TRUE(sockCreate(sock));
  const int stale = sock;
  ASSERT_TRUE(sockClose(sock));
  bool readable = true;
  EXPECT_FALSE(sockCanRead(stale, readable));
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(readable);
  EXPECT_FALSE(sockCanRead(InvalidSocket, readable));
}

TEST(sockRecv, ReturnsWhatArrivedThenResetWhenPeerCloses) {
  Listener listener(TestAddress(12));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());

  char buffer[8] = {};
  int received = 99;
  EXPECT_FALSE(sockRecv(c.client, buffer, sizeof buffer, received));  // nothing yet
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(received, -1);

  ASSERT_EQ(send(c.server.Get(), "xyz", 3, 0), 3);
  c.server.Reset();
  ASSERT_TRUE(PollFor(c.client, POLLIN, 10000));
  EXPECT_TRUE(sockRecv(c.client, buffer, sizeof buffer, received));
  EXPECT_EQ(received, 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");

  // The peer's end of stream is a failure, not a receive of 0 bytes.
  EXPECT_FALSE(sockRecv(c.client, buffer, sizeof buffer, received));
  EXPECT_EQ(received, 0);
  EXPECT_EQ(errno, ECONNRESET);
}

}  // namespace

// The pause correction takes the learnt wake-up latency off each request; a sign
// error would turn 1 ms pauses into much shorter ones and hammer the devices while
// every other test passes. A loaded machine only makes the pauses longer.
TEST(sleepMs, PausesNeverAddUpToLessThanThreeQuartersOfTheirLength) {
  for (uint32_t ms : {1u, 3u}) {
    const int count = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
      sleepMs(ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::microseconds(750 * ms * count)) << ms << " ms pauses";
  }
}
