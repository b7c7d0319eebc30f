// Receiving an exact count of bytes: the time limit and the paces against a peer
// that sends on a schedule, a peer that closes, the cancel flag, and a large read.
#include "LoopbackPeer.h"
#include "net/TcpConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace looptest;
using namespace std::chrono_literals;

namespace {

// The peer waits delayMs, then sends the next `bytes` bytes of the sequence 0, 1, 2...
struct PeerStep {
  int delayMs;
  int bytes;
};

struct RecvCase {
  std::string name;
  uint8_t addressByte;
  std::chrono::milliseconds timeLimit;
  int length;
  std::vector<PeerStep> peer;
  bool expectOk;
  int64_t minMs = 0;     // a time-out comes no earlier than this
  int64_t maxMs = 3000;  // nor later than this
  RecvPace pace = {};
};

void PrintTo(const RecvCase& c, std::ostream* os) { *os << c.name; }

class ReceiveAllRules : public ::testing::TestWithParam<RecvCase> {};

TEST_P(ReceiveAllRules, EndsAsTheRulesSay) {
  const RecvCase& c = GetParam();
  Listener listener(TestAddress(c.addressByte));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());

  std::atomic<bool> receiveEnded{false};
  std::jthread peer([&c, &receiveEnded, fd = conn.server.Get()] {
    uint8_t next = 0;
    for (const PeerStep& step : c.peer) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
      std::vector<uint8_t> bytes(step.bytes);
      for (uint8_t& b : bytes)
        b = next++;
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Keep the connection open, but end it at last so a receive that ignores its
    // time limit fails instead of hanging.
    WaitUntil([&] { return receiveEnded.load(); }, 10000);
    shutdown(fd, SHUT_RDWR);
  });

  std::vector<uint8_t> buffer(c.length, 0xEE);
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  const std::error_code error =
      conn.client.receiveAll(buffer.data(), buffer.size(), c.timeLimit, cancel, c.pace);
  const int64_t elapsed = ElapsedMs(start);
  receiveEnded = true;

  if (c.expectOk) {
    ASSERT_FALSE(error) << error.message() << " after " << elapsed << " ms";
    for (int i = 0; i < c.length; ++i)
      EXPECT_EQ(buffer[i], uint8_t(i)) << "byte " << i;
  } else {
    EXPECT_EQ(error, std::errc::timed_out);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LT(elapsed, c.maxMs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReceiveAllRules,
    ::testing::Values(RecvCase{"LimitRunsOut", 30, 200ms, 4, {{0, 2}}, false, 200},
                      // Bytes that come in pieces, later than a few passes, are waited for.
                      RecvCase{"WaitsForLateBytes", 38, 20s, 4, {{600, 2}, {300, 2}}, true},
                      // Receiving first without pauses: bytes that are not there yet are waited
                      // for, not taken for a failure, and the limit holds as with the default pace.
                      RecvCase{"ReceiveFirstWaitsForLateBytes",
                               44,
                               3000ms,
                               4,
                               {{300, 2}, {200, 2}},
                               true,
                               0,
                               3000,
                               {.pause = 0ms, .receiveFirst = true}},
                      RecvCase{"ReceiveFirstLimitRunsOut",
                               45,
                               200ms,
                               4,
                               {{0, 2}},
                               false,
                               200,
                               3000,
                               {.pause = 0ms, .receiveFirst = true}}),
    [](const ::testing::TestParamInfo<RecvCase>& info) { return info.param.name; });

TEST(TcpConnectionReceiveAll, ReadsALargeBufferArrivingInPieces) {
  Listener listener(TestAddress(39));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  constexpr int size = 1 << 20;
  std::vector<uint8_t> sent(size);
  for (int i = 0; i < size; ++i)
    sent[i] = uint8_t(i * 7 + i / 251);

  std::jthread peer([&sent, fd = conn.server.Get()] {
    for (int offset = 0; offset < size; offset += 3000) {
      const int piece = std::min(3000, size - offset);
      if (send(fd, sent.data() + offset, piece, MSG_NOSIGNAL) != piece)
        return;
    }
  });
  std::vector<uint8_t> received(size);
  const CancelFlag cancel{false};
  EXPECT_FALSE(conn.client.receiveAll(received.data(), size, 20s, cancel));
  EXPECT_TRUE(received == sent);
}

TEST(TcpConnectionReceiveAll, BytesBeforeThePeersCloseArriveThenItEndsWithReset) {
  Listener listener(TestAddress(40));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  ASSERT_EQ(send(conn.server.Get(), "abc", 3, 0), 3);
  conn.server.Reset();

  char buffer[4] = {};
  const CancelFlag cancel{false};
  ASSERT_FALSE(conn.client.receiveAll(buffer, 2, 20s, cancel));
  EXPECT_EQ(std::string(buffer, 2), "ab");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(conn.client.receiveAll(buffer, sizeof buffer, 20s, cancel),
            std::errc::connection_reset);
  EXPECT_EQ(buffer[0], 'c');           // what came before the end was still taken
  EXPECT_LT(ElapsedMs(start), 10000);  // the close ends it, not the time limit
}

TEST(TcpConnectionReceiveAll, CancelStopsAWait) {
  Listener listener(TestAddress(41));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());

  CancelFlag cancel{false};
  std::atomic<bool> receiveEnded{false};
  std::jthread stopper([&, fd = conn.server.Get()] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
    // A receive that missed the flag would wait out its limit; end the connection instead.
    if (!WaitUntil([&] { return receiveEnded.load(); }, 10000))
      shutdown(fd, SHUT_RDWR);
  });
  uint8_t buffer[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(conn.client.receiveAll(buffer, sizeof buffer, 60s, cancel),
            std::errc::operation_canceled);
  receiveEnded = true;
  EXPECT_TRUE(cancel);
  EXPECT_LT(ElapsedMs(start), 5000);
}

TEST(TcpConnectionReceiveAll, CancelSetBeforehandReadsNothing) {
  Listener listener(TestAddress(42));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  ASSERT_EQ(send(conn.server.Get(), "wxyz", 4, 0), 4);
  ASSERT_TRUE(PollFor(conn.client.nativeHandle(), POLLIN, 10000));

  char buffer[4] = {};
  const CancelFlag cancelled{true};
  EXPECT_EQ(conn.client.receiveAll(buffer, sizeof buffer, 2s, cancelled),
            std::errc::operation_canceled);

  // The bytes are still there for the next receive.
  const CancelFlag go{false};
  ASSERT_FALSE(conn.client.receiveAll(buffer, sizeof buffer, 2s, go));
  EXPECT_EQ(std::string(buffer, 4), "wxyz");
}

TEST(TcpConnectionReceiveAll, ZeroBytesSucceedsEvenWithDataWaiting) {
  Listener listener(TestAddress(43));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  ASSERT_EQ(send(conn.server.Get(), "q", 1, 0), 1);
  ASSERT_TRUE(PollFor(conn.client.nativeHandle(), POLLIN, 10000));

  char byte = 0;
  const CancelFlag cancel{false};
  EXPECT_FALSE(conn.client.receiveAll(&byte, 0, 2s, cancel));
  EXPECT_FALSE(conn.client.receiveAll(&byte, 1, 2s, cancel));
  EXPECT_EQ(byte, 'q');
}

}  // namespace
