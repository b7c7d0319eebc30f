// A heartbeat on the calling thread's event loop: a precise timer that notes when
// each of its ticks ran, so that a test or a benchmark can tell how long the
// thread did not answer (the longest gap between two ticks, less the interval).
#pragma once

#include <chrono>
#include <vector>

#include <QObject>
#include <QTimer>

class Heartbeat : public QObject {
public:
  using Clock = std::chrono::steady_clock;

  explicit Heartbeat(std::chrono::milliseconds interval, QObject* parent = nullptr);

  // Starts beating anew, forgetting earlier beats (the start counts as one).
  void start();
  void stop() { m_timer.stop(); }
  Clock::time_point lastBeat() const { return m_beats.back(); }

  // How late the thread answered at worst: the longest gap between two beats less
  // the interval, over all beats, or over the gaps that overlap [from, to].
  std::chrono::microseconds worstLateness() const;
  std::chrono::microseconds worstLatenessDuring(Clock::time_point from, Clock::time_point to) const;

private:
  std::chrono::milliseconds m_interval;
  QTimer m_timer;
  std::vector<Clock::time_point> m_beats;
};
