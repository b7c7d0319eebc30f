// One send or receive without waiting, as a server that polls many sockets itself
// uses them: nothing there and a full socket are no errors, the bytes come as
// sent, and a peer that has gone ends it with an error, never SIGPIPE.
#include "LoopbackPeer.h"
#include "net/TcpConnection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace looptest;

namespace {

constexpr int SmallPeerBuffer = 4096;

TEST(TcpConnectionReceiveSome, NothingYetThenTheBytesThenTheEndOfTheStream) {
  Listener listener(TestAddress(60));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  char buffer[16];
  size_t got = 99;
  EXPECT_FALSE(conn.client.receiveSome(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);

  ASSERT_EQ(send(conn.server.Get(), "abcde", 5, 0), 5);
  std::string received;
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_FALSE(conn.client.receiveSome(buffer, 3, got));  // no more than asked for
    EXPECT_LE(got, 3u);
    received.append(buffer, got);
    return received.size() >= 5;
  }));
  EXPECT_EQ(received, "abcde");

  conn.server.Reset();
  std::error_code error;
  ASSERT_TRUE(WaitUntil([&] { return bool(error = conn.client.receiveSome(buffer, 1, got)); }));
  EXPECT_EQ(error, std::errc::connection_reset);
  EXPECT_EQ(got, 0u);
}

TEST(TcpConnectionSendSome, TakesWhatFitsUntilFullThenFailsQuietlyOnceThePeerHasGone) {
  Listener listener(TestAddress(61), 16, SmallPeerBuffer);
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  const std::string chunk(65536, 'x');
  size_t total = 0, sent = 0;
  // The peer never reads: the buffers fill, and then nothing more is taken.
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_FALSE(conn.client.sendSome(chunk.data(), chunk.size(), sent));
    total += sent;
    return sent == 0;
  }));
  EXPECT_GT(total, 0u);

  const auto saved = std::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end the program
  conn.server.Reset();
  std::error_code error;
  EXPECT_TRUE(WaitUntil([&] { return bool(error = conn.client.sendSome("ping", 4, sent)); }));
  EXPECT_TRUE(error == std::errc::broken_pipe || error == std::errc::connection_reset)
      << error.message();
  std::signal(SIGPIPE, saved);
}

}  // namespace
