// Waiting in tests and benchmarks: check a condition with a generous limit while
// the calling thread's event loop runs, never a fixed sleep. Works without a
// QCoreApplication too (there is then nothing to pump).
#pragma once

#include <chrono>
#include <functional>

// Runs the event loop until the condition holds or the limit passes; the
// condition is checked once more at the end, so a late success still counts.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  return WaitUntil(condition, std::chrono::milliseconds(limitMs));
}

// Lets queued notices arrive for a while (used to show that nothing more comes).
void Pump(std::chrono::milliseconds time);
inline void Pump(int ms) { Pump(std::chrono::milliseconds(ms)); }
