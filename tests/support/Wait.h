// Waiting in tests: run the event loop until a condition holds or a generous limit
// passes, never a fixed sleep.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// Runs the event loop until the condition holds or the limit passes.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Lets queued notices arrive for a while (used to show that nothing more comes).
inline void Pump(int ms) {
  WaitUntil([] { return false; }, ms);
}
