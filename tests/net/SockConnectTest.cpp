// Connecting with a time limit and a cancel flag: success, refusal, address 0,
// and a peer that never completes the handshake.
#include "LoopbackPeer.h"
#include "SockUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace looptest;
using namespace std::chrono_literals;

namespace {

// A socket from sockOpen that the test owns.
struct OpenSocket {
  Socket sock = InvalidSocket;
  OpenSocket() { sockOpen(sock); }
  ~OpenSocket() { sockShutdown(sock); }
};

// A listener that takes one connection into its queue and never accepts it, so
// the handshake of every further connect is dropped and never completes.
class FullBacklog : public ::testing::Test {
protected:
  explicit FullBacklog(uint8_t addressByte) : listener_(TestAddress(addressByte), 0) {}

  void SetUp() override {
    ASSERT_TRUE(listener_.Ok());
    for (Fd& filler : fillers_) {
      filler.Reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      const sockaddr_in sa = SocketAddress(listener_.Address(), listener_.Port());
      connect(filler.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    // The first filler completes and sits in the queue.
    ASSERT_TRUE(PollFor(fillers_[0].Get(), POLLOUT, 10000));
  }

  Listener listener_;
  Fd fillers_[2];
};

TEST(sockConnect, ConnectsToAListener) {
  Listener listener(TestAddress(20));
  ASSERT_TRUE(listener.Ok());
  OpenSocket s;
  ASSERT_NE(s.sock, InvalidSocket);
  const CancelFlag cancel{false};
  EXPECT_TRUE(sockConnect(s.sock, listener.Address(), listener.Port(), 2000, cancel));
  EXPECT_GE(listener.Accept().Get(), 0);

  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  ASSERT_EQ(getpeername(s.sock, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(peer.sin_addr.s_addr, listener.Address());
  EXPECT_EQ(ntohs(peer.sin_port), listener.Port());
}

TEST(sockConnect, FailsWhenRefused) {
  // Bound but not listening: the port answers with a reset.
  Listener closedPort(TestAddress(21), -1);
  ASSERT_TRUE(closedPort.Ok());
  OpenSocket s;
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sockConnect(s.sock, closedPort.Address(), closedPort.Port(), 20000, cancel));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_LT(ElapsedMs(start), 10000);  // refused, not timed out
}

TEST(sockConnect, RefusesAddressZeroWithoutTryingIt) {
  // The system would route 0.0.0.0 to the local host, where this listener waits.
  Listener local(Ipv4(127, 0, 0, 1));
  ASSERT_TRUE(local.Ok());
  OpenSocket s;
  const CancelFlag cancel{false};
  EXPECT_FALSE(sockConnect(s.sock, 0, local.Port(), 2000, cancel));
  EXPECT_EQ(errno, EADDRNOTAVAIL);
  EXPECT_FALSE(local.HasPending(300));

  // No connect was started: the same socket is still free to connect.
  EXPECT_TRUE(sockConnect(s.sock, local.Address(), local.Port(), 2000, cancel));
  EXPECT_GE(local.Accept().Get(), 0);
}

class SockConnectTimeLimit : public FullBacklog {
protected:
  SockConnectTimeLimit() : FullBacklog(22) {}
};

TEST_F(SockConnectTimeLimit, GivesUpWhenTheLimitRunsOut) {
  OpenSocket s;
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sockConnect(s.sock, listener_.Address(), listener_.Port(), 300, cancel));
  const int64_t elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 3000);
}

class SockConnectNoTime : public FullBacklog {
protected:
  SockConnectNoTime() : FullBacklog(23) {}
};

TEST_F(SockConnectNoTime, LimitZeroPollsOnceWithoutSleeping) {
  OpenSocket s;
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sockConnect(s.sock, listener_.Address(), listener_.Port(), 0, cancel));
  EXPECT_LT(ElapsedMs(start), 100);  // a second pass would first sleep 100 ms
}

class SockConnectCancel : public FullBacklog {
protected:
  SockConnectCancel() : FullBacklog(24) {}
};

TEST_F(SockConnectCancel, StopsSoonAfterTheFlagIsSet) {
  OpenSocket s;
  CancelFlag cancel{false};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sockConnect(s.sock, listener_.Address(), listener_.Port(), 20000, cancel));
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_TRUE(cancel);
  // The socket is left open for the caller to close.
  EXPECT_NE(fcntl(s.sock, F_GETFD), -1);
}

}  // namespace
