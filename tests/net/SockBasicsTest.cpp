// Socket set-up and single calls: the option set, blocking mode, readiness
// waits, one receive, closing and shutting down.
#include "LoopbackPeer.h"
#include "SockUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>

#include <cerrno>

using namespace looptest;

namespace {

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0) << "option " << name;
  return value;
}

bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(SockOpen, GivesConfiguredNonBlockingSocket) {
  TSocket sock = INVALID_SOCK;
  ASSERT_TRUE(SockOpen(sock));
  ASSERT_NE(sock, INVALID_SOCK);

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

  EXPECT_TRUE(SockShutdown(sock));
  EXPECT_EQ(sock, INVALID_SOCK);
}

TEST(SockSetOptions, FailsWhereTheOptionsDoNotApply) {
  // Not a socket: the first option is refused.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  EXPECT_FALSE(SockSetOptions(readEnd.Get(), int(SockBufferSize)));
  EXPECT_EQ(SockLastError(), ENOTSOCK);

  // A datagram socket takes the socket-level options but not the TCP keep-alive.
  Fd udp(socket(AF_INET, SOCK_DGRAM, 0));
  ASSERT_GE(udp.Get(), 0);
  EXPECT_FALSE(SockSetOptions(udp.Get(), int(SockBufferSize)));
  EXPECT_EQ(IntOption(udp.Get(), SOL_SOCKET, SO_OOBINLINE), 1);
  EXPECT_EQ(IntOption(udp.Get(), SOL_SOCKET, SO_KEEPALIVE), 1);

  EXPECT_FALSE(SockSetOptions(-1, int(SockBufferSize)));
}

TEST(SockSetBlocking, SwitchesModeBothWays) {
  TSocket sock = INVALID_SOCK;
  ASSERT_TRUE(SockCreate(sock));
  EXPECT_TRUE(SockSetBlocking(sock, false));
  EXPECT_NE(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(SockSetBlocking(sock, true));
  EXPECT_EQ(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(SockClose(sock));
  EXPECT_FALSE(SockSetBlocking(-1, false));
}

TEST(SockClose, AlwaysForgetsTheHandle) {
  TSocket sock = INVALID_SOCK;
  ASSERT_TRUE(SockCreate(sock));
  const int fd = sock;
  EXPECT_TRUE(SockClose(sock));
  EXPECT_EQ(sock, INVALID_SOCK);
  EXPECT_FALSE(IsOpenFd(fd));

  sock = INVALID_SOCK;
  EXPECT_FALSE(SockClose(sock));
  EXPECT_EQ(sock, INVALID_SOCK);
}

TEST(SockShutdown, DoesNothingOnNoSocket) {
  TSocket sock = INVALID_SOCK;
  EXPECT_TRUE(SockShutdown(sock));
  EXPECT_EQ(sock, INVALID_SOCK);
}

TEST(SockShutdown, ClosesAConnectionThePeerSeesEnd) {
  Listener listener(TestAddress(10));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());
  const int fd = c.client;

  EXPECT_TRUE(SockShutdown(c.client));
  EXPECT_EQ(c.client, INVALID_SOCK);
  EXPECT_FALSE(IsOpenFd(fd));
  ASSERT_TRUE(PollFor(c.server.Get(), POLLIN, 10000));
  char byte;
  EXPECT_EQ(recv(c.server.Get(), &byte, 1, 0), 0);
}

TEST(SockShutdown, ClosesAnUnconnectedSocket) {
  TSocket sock = INVALID_SOCK;
  ASSERT_TRUE(SockOpen(sock));
  const int fd = sock;
  EXPECT_TRUE(SockShutdown(sock));
  EXPECT_EQ(sock, INVALID_SOCK);
  EXPECT_FALSE(IsOpenFd(fd));
}

TEST(SockSelect, CountsEachReadySet) {
  Listener listener(TestAddress(11));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());

  bool readable = true, writable = false;
  EXPECT_TRUE(SockCanRead(c.client, readable));
  EXPECT_FALSE(readable);
  EXPECT_TRUE(SockCanWrite(c.client, writable));
  EXPECT_TRUE(writable);

  ASSERT_EQ(send(c.server.Get(), "ab", 2, 0), 2);
  EXPECT_TRUE(WaitUntil([&] { return SockCanRead(c.client, readable) && readable; }));
  int count = -1;
  EXPECT_TRUE(SockSelect(c.client, c.client, INVALID_SOCK, 0, count));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(SockSelect(c.client, INVALID_SOCK, c.client, 0, count));
  EXPECT_EQ(count, 1);  // no urgent data, no error
}

TEST(SockSelect, FailsWithoutASocketOrOnAClosedOne) {
  int count = -1;
  EXPECT_FALSE(SockSelect(INVALID_SOCK, INVALID_SOCK, INVALID_SOCK, 1, count));

  TSocket sock = INVALID_SOCK;
  ASSERT_TRUE(SockCreate(sock));
  const int stale = sock;
  ASSERT_TRUE(SockClose(sock));
  bool readable = true;
  EXPECT_FALSE(SockCanRead(stale, readable));
  EXPECT_EQ(SockLastError(), EBADF);
  EXPECT_FALSE(readable);
  EXPECT_FALSE(SockCanRead(INVALID_SOCK, readable));
}

TEST(SockRecv, ReturnsWhatArrivedThenResetWhenPeerCloses) {
  Listener listener(TestAddress(12));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());

  char buffer[8] = {};
  int received = 99;
  EXPECT_FALSE(SockRecv(c.client, buffer, sizeof buffer, received));  // nothing yet
  EXPECT_EQ(SockLastError(), EAGAIN);
  EXPECT_EQ(received, -1);

  ASSERT_EQ(send(c.server.Get(), "xyz", 3, 0), 3);
  c.server.Reset();
  ASSERT_TRUE(PollFor(c.client, POLLIN, 10000));
  EXPECT_TRUE(SockRecv(c.client, buffer, sizeof buffer, received));
  EXPECT_EQ(received, 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");

  // The peer's end of stream is a failure, not a receive of 0 bytes.
  EXPECT_FALSE(SockRecv(c.client, buffer, sizeof buffer, received));
  EXPECT_EQ(received, 0);
  EXPECT_EQ(SockLastError(), ECONNRESET);
}

}  // namespace
