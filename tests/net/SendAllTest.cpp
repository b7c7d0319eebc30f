// Sending: a whole buffer against a reading peer, a stalled peer with and
// without a time limit, and a peer that has gone (which must never raise SIGPIPE).
#include "LoopbackPeer.h"
#include "net/TcpConnection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

using namespace looptest;
using namespace std::chrono_literals;

namespace {

// More than the client's send buffer and a small peer receive buffer together hold.
constexpr size_t BigSize = 32u << 20;
constexpr int SmallPeerBuffer = 4096;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = uint8_t(i ^ (i >> 9));
  return bytes;
}

// Reads exactly `size` bytes from a blocking socket; fewer when the stream ends.
std::vector<uint8_t> ReadAll(int fd, size_t size) {
  std::vector<uint8_t> bytes(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = recv(fd, bytes.data() + got, size - got, 0);
    if (n <= 0)
      break;
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

// Runs the body with the default SIGPIPE action, so a send that raised the
// signal would end the test program.
class DefaultSigpipe : public ::testing::Test {
protected:
  void SetUp() override { saved_ = std::signal(SIGPIPE, SIG_DFL); }
  void TearDown() override { std::signal(SIGPIPE, saved_); }

private:
  void (*saved_)(int) = SIG_DFL;
};

TEST(TcpConnectionSendAll, SendsAWholeBufferToAReadingPeer) {
  Listener listener(TestAddress(50));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  const std::vector<uint8_t> data = Pattern(BigSize);

  std::vector<uint8_t> received;
  std::jthread reader([&received, fd = conn.server.Get()] { received = ReadAll(fd, BigSize); });
  EXPECT_FALSE(conn.client.sendAll(data.data(), data.size(), 20s));
  shutdown(conn.client.nativeHandle(), SHUT_WR);  // a failed send must not leave the reader waiting
  reader.join();
  EXPECT_TRUE(received == data);
}

TEST(TcpConnectionSendAll, TimesOutWhenThePeerDoesNotRead) {
  Listener listener(TestAddress(51), 16, SmallPeerBuffer);
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  const std::vector<uint8_t> data = Pattern(BigSize);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(conn.client.sendAll(data.data(), data.size(), 300ms), std::errc::timed_out);
  const int64_t elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 3000);
}

TEST(TcpConnectionSendAll, WaitsOutAStalledPeerWithinItsLimit) {
  Listener listener(TestAddress(52), 16, SmallPeerBuffer);
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  const std::vector<uint8_t> data = Pattern(BigSize);

  std::vector<uint8_t> received;
  std::jthread reader([&received, fd = conn.server.Get()] {
    std::this_thread::sleep_for(600ms);
    received = ReadAll(fd, BigSize);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(conn.client.sendAll(data.data(), data.size(), 60s));
  EXPECT_GE(ElapsedMs(start), 500);  // the send really had to wait for the reader
  shutdown(conn.client.nativeHandle(), SHUT_WR);
  reader.join();
  EXPECT_TRUE(received == data);
}

TEST_F(DefaultSigpipe, SendAllToAClosedPeerFailsQuietly) {
  Listener listener(TestAddress(53));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  conn.server.Reset();

  // The first send may still be taken; the peer's reset makes a later one fail.
  std::error_code error;
  EXPECT_TRUE(WaitUntil([&] { return bool(error = conn.client.sendAll("ping", 4, 2s)); }));
  EXPECT_TRUE(error == std::errc::broken_pipe || error == std::errc::connection_reset)
      << error.message();
}

TEST(ignoreSigpipe, IgnoresSigpipe) {
  std::signal(SIGPIPE, SIG_DFL);
  ignoreSigpipe();
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);

  // A plain write to a stream whose reader has gone now only fails.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Fd writer(pair[0]);
  close(pair[1]);
  const ssize_t written = write(writer.Get(), "x", 1);
  const int error = errno;
  EXPECT_EQ(written, -1);
  EXPECT_EQ(error, EPIPE);
}

}  // namespace
