// The request queue: order, refusal when closed, and a producer and a consumer on
// two threads (the thread-sanitizer build checks the hand-over).
#include <gtest/gtest.h>

#include <thread>

#include "RequestQueue.h"

namespace {

TFrameCopy Request(uint8_t tag) {
  const uint8_t f[4] = {3, 2, tag, 0};
  return CopyFrame(f);
}

TEST(RequestQueue, RefusesWhenClosedAndKeepsOrder) {
  TRequestQueue q;
  EXPECT_FALSE(q.Post(Request(1)));
  q.Open();
  for (uint8_t i = 1; i <= 3; ++i) EXPECT_TRUE(q.Post(Request(i)));
  for (uint8_t i = 1; i <= 3; ++i) {
    TFrameCopy r = q.Take();
    ASSERT_TRUE(r);
    EXPECT_EQ(r[2], i);
  }
  EXPECT_FALSE(q.Take());
  q.Post(Request(9));
  q.Post(Request(9));
  q.Close();
  EXPECT_FALSE(q.Post(Request(9)));
  EXPECT_EQ(q.Clear(), 2);
}

TEST(RequestQueue, HandsOverBetweenThreadsInOrder) {
  TRequestQueue q;
  q.Open();
  constexpr int Count = 20000;
  std::thread consumer([&] {
    int expected = 0;
    while (expected < Count) {
      if (TFrameCopy r = q.Take()) {
        ASSERT_EQ(r[2], uint8_t(expected));
        ++expected;
      }
    }
  });
  for (int i = 0; i < Count; ++i) q.Post(Request(uint8_t(i)));
  consumer.join();
  EXPECT_FALSE(q.Take());
}

}  // namespace
