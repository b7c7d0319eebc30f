// The reference poller: the least a client can do while keeping the specified
// pauses, written straight on POSIX calls. Per device one thread: connect, then
// per exchange pause 1 ms, send the status poll, and read the reply in two reads
// (the length byte, then the rest), each read being passes of a readiness wait of
// at most 1 ms, a receive and a sleep of 1 ms. A reply whose bytes 2..91 differ
// from the previous one is reported as a change.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ReferenceLoop {
public:
  // lowSlack: the threads run with a timer slack of 1 ns, as the panel's workers do.
  // panelOptions: the sockets get the panel's option set (buffers, keep-alive) on
  // top of TCP_NODELAY, which is all the minimal loop sets.
  ReferenceLoop(std::vector<std::string> addresses, bool lowSlack, bool panelOptions = false);
  ~ReferenceLoop();

  // Called on a poller thread for every changed reply after the first.
  std::function<void(int device, const uint8_t* reply)> OnChange;

  // Connects every device and waits for the first reply of each; false on failure.
  bool Start();
  void Stop();
  uint64_t Exchanges() const;  // valid replies so far, all devices

private:
  struct PolledDevice {
    std::string Address;
    std::thread Thread;
    std::atomic<uint64_t> Replies{0};
    std::atomic<bool> Failed{false};
  };
  void Run(int index);

  std::vector<std::unique_ptr<PolledDevice>> m_devices;
  bool m_lowSlack;
  bool m_panelOptions;
  std::atomic<bool> m_stop{false};
};
