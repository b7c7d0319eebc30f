// The wire between the two test hosts: a thread that copies IPv4 packets between
// two TUN devices, one in each host's network namespace, and on the way drops a
// given share of them and holds each one back for a given delay. It stands in for
// a cable with a network emulator on it: a dropped packet simply never arrives
// (no reset, no error), and a delay keeps the order of the packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class TWire {
public:
  // Takes the two TUN descriptors (non-blocking, no packet information header).
  TWire(int tunA, int tunB);
  ~TWire();  // stops the thread and closes both descriptors, which removes the devices
  TWire(const TWire&) = delete;
  TWire& operator=(const TWire&) = delete;

  bool Start();  // false with errno when the wake-up pipe cannot be made
  void Stop();

  // Apply to packets read from now on, in both directions.
  void SetLossPercent(int percent) { FLossPercent.store(percent); }
  void SetDelayMs(int ms) { FDelayMs.store(ms); }

  uint64_t Carried() const { return FCarried.load(); }
  uint64_t Dropped() const { return FDropped.load(); }

private:
  void Run();

  int FTun[2];
  int FWakeRead = -1;
  int FWakeWrite = -1;
  std::thread FThread;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FLossPercent{0};
  std::atomic<int> FDelayMs{0};
  std::atomic<uint64_t> FCarried{0};
  std::atomic<uint64_t> FDropped{0};
};
