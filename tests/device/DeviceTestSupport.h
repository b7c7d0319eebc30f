// Shared helpers of the device tests: one QCoreApplication, waiting for a condition
// while the event loop runs, and a log of a connection's events.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceLink.h"

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "device-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  CreateNotifyWindow();
}

// Runs the event loop until the condition holds or the limit passes.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Lets queued notifications arrive for a while (used to show that nothing more comes).
inline void Pump(int ms) { WaitUntil([] { return false; }, ms); }

// Records the events of one connection as short strings: "connect 1", "status 0 first",
// "status 66", "done 1002", "rate 100".
struct TEventLog {
  std::vector<std::string> Events;
  std::vector<int> Rates;

  void Attach(DeviceLink& c) {
    c.OnConnect = [this](DeviceLink*, bool connected) { Events.push_back("connect " + std::to_string(connected)); };
    c.OnDisconnect = [this](DeviceLink*, int32_t code) { Events.push_back("done " + std::to_string(code)); };
    c.OnStatus = [this](DeviceLink*, uint8_t changed, bool first) {
      Events.push_back("status " + std::to_string(changed) + (first ? " first" : ""));
    };
    c.OnRate = [this](DeviceLink*, int32_t rate) { Rates.push_back(rate); };
  }
  bool Has(const std::string& e) const {
    for (const auto& x : Events)
      if (x == e) return true;
    return false;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& x : Events) n += x.rfind(prefix, 0) == 0;
    return n;
  }
};
