// Waiting in tests and benchmarks: see Wait.h.
#include "tests/support/Wait.h"

#include <QCoreApplication>

#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Without this pause the loop would spin at full load whenever no events are pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Pump(std::chrono::milliseconds time) {
  // A condition that never holds makes WaitUntil pump for the whole time; its false result is
  // expected.
  WaitUntil([] { return false; }, time);
}
