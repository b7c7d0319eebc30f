// Connecting with a time limit and a cancel flag: success, refusal, address 0,
// and a peer that never completes the handshake.
#include "LoopbackPeer.h"
#include "net/TcpConnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace looptest;
using namespace std::chrono_literals;

namespace {

// A connection opened with the link's options.
TcpConnection Opened() {
  TcpConnection connection;
  EXPECT_FALSE(connection.open());
  return connection;
}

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

TEST(TcpConnectionConnect, ConnectsToAListener) {
  Listener listener(TestAddress(20));
  ASSERT_TRUE(listener.Ok());
  TcpConnection s = Opened();
  ASSERT_TRUE(s.isOpen());
  const CancelFlag cancel{false};
  EXPECT_FALSE(s.connect(listener.Address(), listener.Port(), 2s, cancel));
  EXPECT_GE(listener.Accept().Get(), 0);

  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  ASSERT_EQ(getpeername(s.nativeHandle(), reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(peer.sin_addr.s_addr, listener.Address());
  EXPECT_EQ(ntohs(peer.sin_port), listener.Port());
}

TEST(TcpConnectionConnect, FailsWhenRefused) {
  // Bound but not listening: the port answers with a reset.
  Listener closedPort(TestAddress(21), -1);
  ASSERT_TRUE(closedPort.Ok());
  TcpConnection s = Opened();
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.connect(closedPort.Address(), closedPort.Port(), 20s, cancel),
            std::errc::connection_refused);
  EXPECT_LT(ElapsedMs(start), 10000);  // refused, not timed out
}

TEST(TcpConnectionConnect, RefusesAddressZeroWithoutTryingIt) {
  // The system would route 0.0.0.0 to the local host, where this listener waits.
  Listener local(Ipv4(127, 0, 0, 1));
  ASSERT_TRUE(local.Ok());
  TcpConnection s = Opened();
  const CancelFlag cancel{false};
  EXPECT_EQ(s.connect(0, local.Port(), 2s, cancel), std::errc::address_not_available);
  EXPECT_FALSE(local.HasPending(300));

  // No connect was started: the same socket is still free to connect.
  EXPECT_FALSE(s.connect(local.Address(), local.Port(), 2s, cancel));
  EXPECT_GE(local.Accept().Get(), 0);
}

class ConnectTimeLimit : public FullBacklog {
protected:
  ConnectTimeLimit() : FullBacklog(22) {}
};

TEST_F(ConnectTimeLimit, GivesUpWhenTheLimitRunsOut) {
  TcpConnection s = Opened();
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.connect(listener_.Address(), listener_.Port(), 300ms, cancel), std::errc::timed_out);
  const int64_t elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 3000);
}

class ConnectNoTime : public FullBacklog {
protected:
  ConnectNoTime() : FullBacklog(23) {}
};

TEST_F(ConnectNoTime, LimitZeroPollsOnceWithoutSleeping) {
  TcpConnection s = Opened();
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.connect(listener_.Address(), listener_.Port(), 0ms, cancel), std::errc::timed_out);
  EXPECT_LT(ElapsedMs(start), 100);  // a second pass would first sleep 100 ms
}

class ConnectCancel : public FullBacklog {
protected:
  ConnectCancel() : FullBacklog(24) {}
};

TEST_F(ConnectCancel, StopsSoonAfterTheFlagIsSet) {
  TcpConnection s = Opened();
  CancelFlag cancel{false};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.connect(listener_.Address(), listener_.Port(), 20s, cancel),
            std::errc::operation_canceled);
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_TRUE(cancel);
  // The socket is left open for the caller to close.
  EXPECT_TRUE(s.isOpen());
  EXPECT_NE(fcntl(s.nativeHandle(), F_GETFD), -1);
}

}  // namespace
