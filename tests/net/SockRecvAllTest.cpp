// Receiving an exact count of bytes: each time-out rule against a peer that
// sends on a schedule, a peer that closes, the cancel flag, and a large read.
#include "LoopbackPeer.h"
#include "SockUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
  RecvTimeouts timeouts;
  int length;
  std::vector<PeerStep> peer;
  bool expectOk;
  int64_t minMs = 0;     // a time-out comes no earlier than this
  int64_t maxMs = 3000;  // nor later than this
  RecvPace pace = {};
};

void PrintTo(const RecvCase& c, std::ostream* os) { *os << c.name; }

std::vector<PeerStep> Drip(int count, int everyMs) {
  return std::vector<PeerStep>(count, {everyMs, 1});
}

class SockRecvAllRules : public ::testing::TestWithParam<RecvCase> {};

TEST_P(SockRecvAllRules, EndsAsTheRulesSay) {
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
  const bool ok = sockRecvAll(conn.client, buffer.data(), c.length, c.timeouts, cancel, c.pace);
  const int error = errno;
  const int64_t elapsed = ElapsedMs(start);
  receiveEnded = true;

  if (c.expectOk) {
    ASSERT_TRUE(ok) << "errno " << error << " after " << elapsed << " ms";
    for (int i = 0; i < c.length; ++i)
      EXPECT_EQ(buffer[i], uint8_t(i)) << "byte " << i;
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LT(elapsed, c.maxMs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SockRecvAllRules,
    ::testing::Values(
        RecvCase{"TotalRunsOut", 30, {.total = 200}, 4, {{0, 2}}, false, 200},
        // A pause longer than Idle and the size-dependent limit is fine under Total.
        RecvCase{"TotalOverridesIdleAndPerByte",
                 31,
                 {.total = 5000, .idle = 100, .base = 0, .perByte = 10},
                 4,
                 {{0, 1}, {400, 3}},
                 true},
        RecvCase{"IdleKeptAliveByDrippingPeer", 32, {.idle = 500}, 8, Drip(8, 100), true},
        RecvCase{"IdleGapEndsIt", 33, {.idle = 200}, 4, {{0, 1}, {50, 1}}, false, 200},
        RecvCase{"SizeLimitRunsOut", 34, {.base = 200, .perByte = 50}, 4, {{0, 1}}, false, 400},
        // Data that keeps Idle satisfied does not lift the size-dependent limit.
        RecvCase{"SizeLimitAlongsideIdle",
                 35,
                 {.idle = 5000, .base = 200, .perByte = 50},
                 4,
                 {{0, 1}},
                 false,
                 400,
                 4500},
        RecvCase{
            "SizeLimitScalesWithLength", 36, {.base = 100, .perByte = 250}, 4, {{400, 4}}, true},
        RecvCase{"BaseAloneSetsNoLimit", 37, {.base = 100}, 4, {{400, 4}}, true},
        RecvCase{"NoRulesWaitsForData", 38, {}, 4, {{600, 2}, {300, 2}}, true},
        // Receiving first without pauses: bytes that are not there yet are waited
        // for, not taken for a failure, and the limits hold as with the default pace.
        RecvCase{"ReceiveFirstWaitsForLateBytes",
                 44,
                 {.total = 3000},
                 4,
                 {{300, 2}, {200, 2}},
                 true,
                 0,
                 3000,
                 {.pauseMs = 0, .receiveFirst = true}},
        RecvCase{"ReceiveFirstTotalRunsOut",
                 45,
                 {.total = 200},
                 4,
                 {{0, 2}},
                 false,
                 200,
                 3000,
                 {.pauseMs = 0, .receiveFirst = true}}),
    [](const ::testing::TestParamInfo<RecvCase>& info) { return info.param.name; });

TEST(sockRecvAll, ReadsALargeBufferArrivingInPieces) {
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
  EXPECT_TRUE(sockRecvAll(conn.client, received.data(), size, {.total = 20000}, cancel));
  EXPECT_TRUE(received == sent);
}

TEST(sockRecvAll, PeerCloseEndsItWithReset) {
  Listener listener(TestAddress(40));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  ASSERT_EQ(send(conn.server.Get(), "ab", 2, 0), 2);
  conn.server.Reset();

  uint8_t buffer[4];
  const CancelFlag cancel{false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sockRecvAll(conn.client, buffer, sizeof buffer, {.total = 20000}, cancel));
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_LT(ElapsedMs(start), 10000);  // the close ends it, not the time limit
}

TEST(sockRecvAll, CancelStopsAWaitWithoutLimit) {
  Listener listener(TestAddress(41));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());

  CancelFlag cancel{false};
  std::atomic<bool> receiveEnded{false};
  std::jthread stopper([&, fd = conn.server.Get()] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
    // A receive that missed the flag would wait for ever; end the connection instead.
    if (!WaitUntil([&] { return receiveEnded.load(); }, 10000))
      shutdown(fd, SHUT_RDWR);
  });
  uint8_t buffer[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sockRecvAll(conn.client, buffer, sizeof buffer, {}, cancel));
  receiveEnded = true;
  EXPECT_TRUE(cancel);
  EXPECT_LT(ElapsedMs(start), 5000);
}

TEST(sockRecvAll, CancelSetBeforehandReadsNothing) {
  Listener listener(TestAddress(42));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  ASSERT_EQ(send(conn.server.Get(), "wxyz", 4, 0), 4);
  ASSERT_TRUE(PollFor(conn.client, POLLIN, 10000));

  char buffer[4] = {};
  const CancelFlag cancelled{true};
  EXPECT_FALSE(sockRecvAll(conn.client, buffer, sizeof buffer, {.total = 2000}, cancelled));

  // The bytes are still there for the next receive.
  const CancelFlag go{false};
  ASSERT_TRUE(sockRecvAll(conn.client, buffer, sizeof buffer, {.total = 2000}, go));
  EXPECT_EQ(std::string(buffer, 4), "wxyz");
}

TEST(sockRecvAll, ZeroBytesSucceedsEvenWithDataWaiting) {
  Listener listener(TestAddress(43));
  ASSERT_TRUE(listener.Ok());
  Connection conn = Connect(listener);
  ASSERT_TRUE(conn.Ok());
  ASSERT_EQ(send(conn.server.Get(), "q", 1, 0), 1);
  ASSERT_TRUE(PollFor(conn.client, POLLIN, 10000));

  char byte = 0;
  const CancelFlag cancel{false};
  EXPECT_TRUE(sockRecvAll(conn.client, &byte, 0, {.total = 2000}, cancel));
  EXPECT_TRUE(sockRecvAll(conn.client, &byte, 1, {.total = 2000}, cancel));
  EXPECT_EQ(byte, 'q');
}

}  // namespace
