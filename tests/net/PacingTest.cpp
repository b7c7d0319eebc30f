// The latency-corrected pause.
#include "net/Pacing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The pause correction takes the learnt wake-up latency off each request; a sign
// error would turn 1 ms pauses into much shorter ones and hammer the devices while
// every other test passes. A loaded machine only makes the pauses longer.
TEST(sleepFor, PausesNeverAddUpToLessThanThreeQuartersOfTheirLength) {
  for (int ms : {1, 3}) {
    const int count = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
      sleepFor(std::chrono::milliseconds(ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::microseconds(750 * ms * count)) << ms << " ms pauses";
  }
}

}  // namespace
