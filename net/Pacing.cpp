// The millisecond tick and the latency-corrected sleep.
#include "net/Pacing.h"

#include <algorithm>
#include <thread>

void sleepFor(std::chrono::milliseconds duration) {
  using namespace std::chrono;
  if (duration <= milliseconds::zero())
    return;
  // The wake-up latency of this thread's recent sleeps, taken off the next request so
  // the pause lasts its length on average instead of its length plus the latency.
  thread_local int64_t overshootNs = 0;
  thread_local uint32_t pauses = 0;
  const int64_t wantNs = duration_cast<nanoseconds>(duration).count();
  const int64_t askNs = wantNs - overshootNs;
  // Only every fifth pause is timed: the latency changes slowly against the pauses
  // of each exchange, and the two clock reads of a timed pause are a measurable
  // part of the CPU an exchange costs. An odd count lets the timed pause fall on
  // each of the poll loop's two sleeps in turn, so neither alone sets the latency.
  if (++pauses % 5 != 0) {
    std::this_thread::sleep_for(nanoseconds(askNs));
    return;
  }
  const auto start = steady_clock::now();
  std::this_thread::sleep_for(nanoseconds(askNs));
  const int64_t tookNs = duration_cast<nanoseconds>(steady_clock::now() - start).count();
  overshootNs += ((tookNs - askNs) - overshootNs) / 8;
  overshootNs = std::clamp<int64_t>(overshootNs, 0, wantNs / 4);
}

uint32_t tickMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
