// The wire between the two test hosts: a thread that copies IPv4 packets between
// two TUN devices, one in each host's network namespace, and on the way drops a
// given share of them and holds each one back for a given delay. It stands in for
// a cable with a network emulator on it: a dropped packet simply never arrives
// (no reset, no error), and a delay keeps the order of the packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class Wire {
public:
  // Takes the two TUN descriptors (non-blocking, no packet information header).
  Wire(int tunA, int tunB);
  ~Wire();  // stops the thread and closes both descriptors, which removes the devices
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool Start();  // false with errno when the wake-up pipe cannot be made
  void Stop();

  // Apply to packets read from now on, in both directions.
  void SetLossPercent(int percent) { m_lossPercent.store(percent); }
  void SetDelayMs(int ms) { m_delayMs.store(ms); }

  uint64_t Carried() const { return m_carried.load(); }
  uint64_t Dropped() const { return m_dropped.load(); }

private:
  void Run();

  int m_tun[2];
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_lossPercent{0};
  std::atomic<int> m_delayMs{0};
  std::atomic<uint64_t> m_carried{0};
  std::atomic<uint64_t> m_dropped{0};
};
