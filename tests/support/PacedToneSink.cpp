// The paced tone sink: see PacedToneSink.h.
#include "tests/support/PacedToneSink.h"

#include <condition_variable>

void PacedToneSink::play(uint16_t frequency, uint32_t durationMs, std::stop_token stop) {
  Played tone{frequency, durationMs, Clock::now(), {}, std::this_thread::get_id(), false};
  const Clock::time_point end = tone.began + std::chrono::milliseconds(durationMs);
  {
    // Waits out the tone's length as a card's buffer would, or until stopped.
    std::mutex mutex;
    // Only condition_variable_any has waits that take a stop token; the predicate stays false, so
    // a spurious wake does not end the tone.
    std::condition_variable_any paced;
    std::unique_lock lock(mutex);
    paced.wait_until(lock, stop, end, [] { return false; });
  }
  tone.ended = Clock::now();
  // An end at or after the due time counts as played in full, even if a stop was asked.
  tone.stopped = stop.stop_requested() && tone.ended < end;
  // Locked only after the wait, so readers never wait out a tone.
  std::lock_guard lock(m_mutex);
  m_played.push_back(tone);
}

std::vector<PacedToneSink::Played> PacedToneSink::played() const {
  std::lock_guard lock(m_mutex);
  return m_played;
}

size_t PacedToneSink::count() const {
  std::lock_guard lock(m_mutex);
  return m_played.size();
}

void PacedToneSink::clear() {
  std::lock_guard lock(m_mutex);
  m_played.clear();
}
