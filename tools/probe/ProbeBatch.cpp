// A few threads take the addresses in turn, so a silent device holds up one
// thread and not the whole list.
#include "tools/probe/ProbeBatch.h"

#include <algorithm>
#include <atomic>
#include <thread>

std::vector<ProbeResult> probeDevices(const std::vector<NamedDevice>& devices, uint16_t port,
                                      std::chrono::milliseconds timeout, int concurrency,
                                      DeadlineWatch& watch) {
  std::vector<ProbeResult> results(devices.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < devices.size();) {
      results[i] =
          probeDevice(devices[i].address, port, DeadlineWatch::Clock::now() + timeout, watch);
      if (results[i].address != devices[i].shown) {
        results[i].resolved = results[i].address;
        results[i].address = devices[i].shown;
      }
    }
  };
  const size_t threads = std::min(devices.size(), size_t(std::max(concurrency, 1)));
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t)
      pool.emplace_back(work);
  } catch (...) {
    // No thread to be had (a pids limit, address space): the threads made stop
    // after their current probe, and the caller reports the shortage.
    next = devices.size();
    for (std::thread& t : pool)
      t.join();
    throw;
  }
  work();
  for (std::thread& t : pool)
    t.join();
  return results;
}
