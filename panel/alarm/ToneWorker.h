// The alarm tone's own thread. A sound device takes a tone's length to play it
// (longer when it stalls), and the UI thread must keep answering meanwhile: the
// alarm tick only queues a tone here and returns. A request that comes while a
// tone is still queued or playing is dropped, so a slow device skips ticks
// instead of piling them up, and the rhythm stays the tick's.
//
//   ToneWorker tones;              // plays on the default sound device
//   tones.request(1000, 200);      // true: queued; false: one is still playing
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "panel/alarm/Tone.h"

class ToneWorker {
public:
  // Plays one tone and returns when it has been played, or soon after stop is asked.
  using Player = std::function<void(uint16_t frequency, uint32_t durationMs, std::stop_token stop)>;

  explicit ToneWorker(Player player = playTone);
  // Drops a queued tone and lets a tone in progress play out, but waits for it no
  // longer than its own length from its start: then it is asked to stop.
  ~ToneWorker();
  ToneWorker(const ToneWorker&) = delete;
  ToneWorker& operator=(const ToneWorker&) = delete;

  // Queues one tone for the thread; false (dropped) while a tone is queued or playing.
  bool request(uint16_t frequency, uint32_t durationMs);
  // Where the next tones play (tests and benchmarks put a sink of their own here).
  void setPlayer(Player player);

private:
  struct Tone {
    uint16_t frequency = 0;
    uint32_t durationMs = 0;
  };
  void run(const std::stop_token& stop);

  std::mutex m_mutex;
  std::condition_variable_any m_changed;
  Player m_player;
  std::optional<Tone> m_queued;
  bool m_playing = false;
  std::chrono::steady_clock::time_point m_playingUntil;  // the tone in progress, by its length
  // std::jthread rather than QThread: its stop token reaches the sound device's
  // write loop, which knows no event loop. Started by the first request.
  std::jthread m_thread;
};
