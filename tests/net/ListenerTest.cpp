// The listener: accepting (and finding nothing pending), the errors of listen and
// accept, the port freed by close, destructor and move; and abort's reset.
#include "LoopbackPeer.h"
#include "net/TcpListener.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <string>

using namespace looptest;
using namespace std::chrono_literals;

namespace {

std::string TestHost(int n) { return loopback(LoopbackBlock::SocketToolkit, n); }

// A client connected to the listener, with its accepted side; both empty on failure.
struct Accepted {
  TcpConnection client;
  TcpConnection server;
};

Accepted ConnectTo(TcpListener& listener, int host) {
  Accepted a;
  const CancelFlag never{false};
  if (a.client.open() || a.client.connect(TestAddress(uint8_t(host)), listener.port(), 5s, never))
    return a;
  if (!PollFor(listener.nativeHandle(), POLLIN, 10000))
    return a;
  std::error_code error;
  a.server = listener.accept(error);
  EXPECT_FALSE(error) << error.message();
  return a;
}

TEST(TcpListener, AcceptsNonBlockingConnectionsAndNothingWhenNonePending) {
  TcpListener listener;
  ASSERT_FALSE(listener.listen(TestHost(60), 0, 16));
  ASSERT_TRUE(listener.isOpen());
  ASSERT_NE(listener.port(), 0);
  EXPECT_NE(fcntl(listener.nativeHandle(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(listener.nativeHandle(), F_GETFD) & FD_CLOEXEC, 0);

  // Nothing pending: the accept returns at once with an empty connection and no error.
  std::error_code error = std::make_error_code(std::errc::io_error);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(listener.accept(error).isOpen());
  EXPECT_FALSE(error) << error.message();
  EXPECT_LT(ElapsedMs(start), 5000);

  Accepted a = ConnectTo(listener, 60);
  ASSERT_TRUE(a.client.isOpen());
  ASSERT_TRUE(a.server.isOpen());
  const int fd = a.server.nativeHandle();
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // The accepted side is the client's peer: bytes go both ways.
  const CancelFlag never{false};
  const char hello[] = "ping";
  ASSERT_FALSE(a.server.sendAll(hello, sizeof hello, 5s));
  char got[sizeof hello] = {};
  ASSERT_FALSE(a.client.receiveAll(got, sizeof got, 5s, never));
  EXPECT_STREQ(got, hello);
  ASSERT_FALSE(a.client.sendAll(hello, sizeof hello, 5s));
  char back[sizeof hello] = {};
  ASSERT_FALSE(a.server.receiveAll(back, sizeof back, 5s, never));
  EXPECT_STREQ(back, hello);

  // Once taken, the connection is no longer pending.
  EXPECT_FALSE(listener.accept(error).isOpen());
  EXPECT_FALSE(error);
}

TEST(TcpListener, ReportsErrorsAndStaysClosed) {
  TcpListener first;
  ASSERT_FALSE(first.listen(TestHost(61), 0, 16));

  struct Case {
    const char* name;
    std::string address;
    uint16_t port;
    std::errc expected;
  };
  // SO_REUSEADDR lets a listener bind over old TIME_WAIT links, never beside a
  // listener that is still open.
  const Case cases[] = {
      {"port taken", TestHost(61), first.port(), std::errc::address_in_use},
      {"no address", "127.0.1", 0, std::errc::invalid_argument},
      {"host name", "localhost", 0, std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpListener listener;
    EXPECT_EQ(listener.listen(c.address, c.port, 16), c.expected);
    EXPECT_FALSE(listener.isOpen());
    EXPECT_EQ(listener.port(), 0);
  }

  // A listener that failed or was never opened says so on accept.
  TcpListener closed;
  std::error_code error;
  EXPECT_FALSE(closed.accept(error).isOpen());
  EXPECT_EQ(error, std::errc::bad_file_descriptor);
}

TEST(TcpListener, CloseDestructorAndMoveFreeThePortOnce) {
  TcpListener listener;
  ASSERT_FALSE(listener.listen(TestHost(62), 0, 16));
  const uint16_t port = listener.port();

  listener.close();
  EXPECT_FALSE(listener.isOpen());
  TcpListener probe;
  EXPECT_FALSE(probe.listen(TestHost(62), port, 16)) << "close left the port taken";
  probe.close();

  // A listen on an open listener gives up the old socket first.
  ASSERT_FALSE(listener.listen(TestHost(62), port, 16));
  ASSERT_FALSE(listener.listen(TestHost(62), port, 16)) << "the old socket still held the port";

  // The moved-to listener owns the socket; the moved-from one must not close it.
  {
    TcpListener moved(std::move(listener));
    EXPECT_FALSE(listener.isOpen());
    listener.close();
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(moved.port(), port);
    Accepted a = ConnectTo(moved, 62);
    EXPECT_TRUE(a.server.isOpen()) << "the move lost the listening socket";

    TcpListener assigned;
    ASSERT_FALSE(assigned.listen(TestHost(63), 0, 16));
    const uint16_t otherPort = assigned.port();
    assigned = std::move(moved);  // closes the listener it held
    EXPECT_EQ(assigned.port(), port);
    EXPECT_FALSE(probe.listen(TestHost(63), otherPort, 16)) << "assignment kept the old socket";
    probe.close();
  }
  EXPECT_FALSE(probe.listen(TestHost(62), port, 16)) << "the destructor left the port taken";
}

// close ends the stream in order; abort resets it, and the peer's receive says so.
TEST(TcpConnectionAbort, PeerSeesResetWhereCloseGivesEndOfStream) {
  struct Case {
    const char* name;
    bool abort;
    ssize_t received;  // what the peer's recv returns
    int error;         // and its errno when that is -1
  };
  const Case cases[] = {
      {"close", false, 0, 0},
      {"abort", true, -1, ECONNRESET},
  };
  TcpListener listener;
  ASSERT_FALSE(listener.listen(TestHost(64), 0, 16));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Accepted a = ConnectTo(listener, 64);
    ASSERT_TRUE(a.server.isOpen());
    const int fd = a.client.nativeHandle();
    if (c.abort)
      a.server.abort();
    else
      a.server.close();
    EXPECT_FALSE(a.server.isOpen());
    ASSERT_TRUE(PollFor(fd, POLLIN, 10000));
    char byte = 0;
    errno = 0;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), c.received);
    if (c.received < 0) {
      EXPECT_EQ(errno, c.error);
    }
  }
}

}  // namespace
