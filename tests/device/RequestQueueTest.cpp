// The request queue: order, refusal when closed, and a producer and a consumer on
// two threads (the thread-sanitizer build checks the hand-over).
#include <gtest/gtest.h>

#include <thread>

#include "device/RequestQueue.h"

namespace {

FrameCopy Request(uint8_t tag) {
  const uint8_t f[4] = {3, 2, tag, 0};
  return copyFrame(f);
}

TEST(RequestQueue, RefusesWhenClosedAndKeepsOrder) {
  RequestQueue q;
  EXPECT_FALSE(q.post(Request(1)));
  q.open();
  for (uint8_t i = 1; i <= 3; ++i)
    EXPECT_TRUE(q.post(Request(i)));
  for (uint8_t i = 1; i <= 3; ++i) {
    FrameCopy r = q.take();
    ASSERT_TRUE(r);
    EXPECT_EQ(r[2], i);
  }
  EXPECT_FALSE(q.take());
  q.post(Request(9));
  q.post(Request(9));
  q.close();
  EXPECT_FALSE(q.post(Request(9)));
  EXPECT_EQ(q.clear(), 2);
}

TEST(RequestQueue, HandsOverBetweenThreadsInOrder) {
  RequestQueue q;
  q.open();
  constexpr int Count = 20000;
  std::thread consumer([&] {
    int expected = 0;
    while (expected < Count) {
      if (FrameCopy r = q.take()) {
        ASSERT_EQ(r[2], uint8_t(expected));
        ++expected;
      }
    }
  });
  for (int i = 0; i < Count; ++i)
    q.post(Request(uint8_t(i)));
  consumer.join();
  EXPECT_FALSE(q.take());
}

}  // namespace
