// The tone thread: started by the first tone, waits for a queued tone, plays it
// outside the lock, and on shutdown gives the tone in progress at most the rest of
// its own length.
#include "panel/alarm/ToneWorker.h"

ToneWorker::ToneWorker(Player player) : m_player(std::move(player)) {}

ToneWorker::~ToneWorker() {
  if (!m_thread.joinable())
    return;
  {
    std::unique_lock lock(m_mutex);
    m_queued.reset();
    m_changed.wait_until(lock, m_playingUntil, [this] { return !m_playing; });
  }
  m_thread.request_stop();  // wakes the thread, and the player if it still plays
  m_thread.join();
}

bool ToneWorker::request(uint16_t frequency, uint32_t durationMs) {
  {
    std::lock_guard lock(m_mutex);
    if (m_playing || m_queued)
      return false;
    m_queued = Tone{frequency, durationMs};
    // The thread comes with the first tone: a panel that never sounds has none.
    if (!m_thread.joinable())
      m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  m_changed.notify_all();
  return true;
}

void ToneWorker::setPlayer(Player player) {
  std::lock_guard lock(m_mutex);
  m_player = std::move(player);
}

void ToneWorker::run(const std::stop_token& stop) {
  std::unique_lock lock(m_mutex);
  while (m_changed.wait(lock, stop, [this] { return m_queued.has_value(); })) {
    const Tone tone = *m_queued;
    m_queued.reset();
    m_playing = true;
    m_playingUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(tone.durationMs);
    const Player player = m_player;
    lock.unlock();
    if (player)
      player(tone.frequency, tone.durationMs, stop);
    lock.lock();
    m_playing = false;
    m_changed.notify_all();
  }
}
