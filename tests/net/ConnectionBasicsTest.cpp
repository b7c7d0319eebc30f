// Connection set-up and ownership: the option set, closing in the destructor and
// on moves, shutdown (also from another thread), readiness waits, and the calls
// of a connection that is not open.
#include "LoopbackPeer.h"
#include "net/TcpConnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace looptest;
using namespace std::chrono_literals;

namespace {

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0) << "option " << name;
  return value;
}

bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(TcpConnectionOpen, GivesConfiguredNonBlockingSocket) {
  TcpConnection connection;
  ASSERT_FALSE(connection.open());
  ASSERT_TRUE(connection.isOpen());
  const int sock = connection.nativeHandle();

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

  // The short-lived socket is non-blocking too but keeps the system's defaults.
  TcpConnection shortLived;
  ASSERT_FALSE(shortLived.openShortLived());
  EXPECT_NE(fcntl(shortLived.nativeHandle(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(IntOption(shortLived.nativeHandle(), SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(IntOption(shortLived.nativeHandle(), IPPROTO_TCP, TCP_NODELAY), 0);
}

TEST(TcpConnection, OwnsItsDescriptor) {
  int fd = -1;
  {
    TcpConnection connection;
    ASSERT_FALSE(connection.open());
    fd = connection.nativeHandle();
    // Opening again replaces the socket and closes the old one.
    ASSERT_FALSE(connection.open());
    EXPECT_FALSE(IsOpenFd(fd) && fd != connection.nativeHandle());
    fd = connection.nativeHandle();
  }
  EXPECT_FALSE(IsOpenFd(fd));  // the destructor closed it

  // A move hands the descriptor over; the moved-from connection closes nothing.
  TcpConnection first;
  ASSERT_FALSE(first.open());
  fd = first.nativeHandle();
  TcpConnection second(std::move(first));
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(second.nativeHandle(), fd);
  first.close();
  EXPECT_TRUE(IsOpenFd(fd));

  // A move assignment closes what the target held before.
  TcpConnection third;
  ASSERT_FALSE(third.open());
  const int replaced = third.nativeHandle();
  third = std::move(second);
  EXPECT_FALSE(IsOpenFd(replaced));
  EXPECT_EQ(third.nativeHandle(), fd);
  EXPECT_TRUE(IsOpenFd(fd));

  third.close();
  EXPECT_FALSE(third.isOpen());
  EXPECT_FALSE(IsOpenFd(fd));
  third.close();  // closing twice, and shutting down nothing, is harmless
  third.shutdown();
  EXPECT_FALSE(third.isOpen());
}

TEST(TcpConnectionShutdown, ThePeerSeesTheEndAndTheSocketStaysOwned) {
  Listener listener(TestAddress(10));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());
  const int fd = c.client.nativeHandle();

  c.client.shutdown();
  ASSERT_TRUE(PollFor(c.server.Get(), POLLIN, 10000));
  char byte;
  EXPECT_EQ(recv(c.server.Get(), &byte, 1, 0), 0);
  EXPECT_TRUE(c.client.isOpen());
  EXPECT_TRUE(IsOpenFd(fd));
  c.client.close();
  EXPECT_FALSE(IsOpenFd(fd));
}

TEST(TcpConnectionShutdown, FromAnotherThreadEndsTheOwnersReceive) {
  Listener listener(TestAddress(13));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());

  std::atomic<bool> receiveEnded{false};
  std::jthread other([&] {
    std::this_thread::sleep_for(200ms);
    c.client.shutdown();
    // A receive the shutdown did not end would wait out its limit; end it from the peer.
    if (!WaitUntil([&] { return receiveEnded.load(); }, 10000))
      shutdown(c.server.Get(), SHUT_RDWR);
  });
  uint8_t buffer[4];
  const CancelFlag never{false};
  const auto start = std::chrono::steady_clock::now();
  const std::error_code error = c.client.receiveAll(buffer, sizeof buffer, 60s, never);
  receiveEnded = true;
  EXPECT_EQ(error, std::errc::connection_reset);
  EXPECT_LT(ElapsedMs(start), 5000);
}

TEST(TcpConnectionWait, ReadinessOfAConnectedSocket) {
  Listener listener(TestAddress(11));
  ASSERT_TRUE(listener.Ok());
  Connection c = Connect(listener);
  ASSERT_TRUE(c.Ok());

  EXPECT_EQ(c.client.waitReadable(1ms), std::errc::timed_out);
  EXPECT_FALSE(c.client.waitWritable(1ms));

  ASSERT_EQ(send(c.server.Get(), "ab", 2, 0), 2);
  EXPECT_FALSE(c.client.waitReadable(10s));
  uint8_t buffer[2];
  const CancelFlag never{false};
  ASSERT_FALSE(c.client.receiveAll(buffer, sizeof buffer, 2s, never));
  EXPECT_EQ(c.client.waitReadable(0ms), std::errc::timed_out);

  // The peer's end of the stream counts as readable: a reader wakes to find it.
  c.server.Reset();
  EXPECT_FALSE(c.client.waitReadable(10s));
}

TEST(TcpConnection, EveryCallOfAConnectionNotOpenFailsAtOnce) {
  TcpConnection none;
  const CancelFlag never{false};
  uint8_t buffer[4] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(none.connect(TestAddress(14), 1, 5s, never), std::errc::bad_file_descriptor);
  EXPECT_EQ(none.sendAll(buffer, sizeof buffer, 5s), std::errc::bad_file_descriptor);
  EXPECT_EQ(none.receiveAll(buffer, sizeof buffer, 5s, never), std::errc::bad_file_descriptor);
  EXPECT_EQ(none.waitReadable(5s), std::errc::bad_file_descriptor);
  EXPECT_EQ(none.waitWritable(5s), std::errc::bad_file_descriptor);
  EXPECT_LT(ElapsedMs(start), 2500);  // no call waited out its limit
}

}  // namespace
