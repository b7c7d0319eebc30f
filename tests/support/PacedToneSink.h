// A sound device for tests and benchmarks that takes a tone's length to play it,
// as a real card does (the build machines have none, and ALSA's null device takes
// samples at once), and stops when asked. It notes each tone: what, when and on
// which thread it played. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class PacedToneSink {
public:
  using Clock = std::chrono::steady_clock;
  struct Played {
    uint16_t frequency = 0;
    uint32_t durationMs = 0;
    Clock::time_point began, ended;
    std::thread::id thread;
    bool stopped = false;  // cut short by a stop request
  };

  // Returns after durationMs, or soon after stop is asked.
  void play(uint16_t frequency, uint32_t durationMs, std::stop_token stop = {});

  std::vector<Played> played() const;
  size_t count() const;
  void clear();

private:
  mutable std::mutex m_mutex;
  std::vector<Played> m_played;
};
