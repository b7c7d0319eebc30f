// The heartbeat: see Heartbeat.h.
#include "tests/support/Heartbeat.h"

#include <algorithm>

using std::chrono::microseconds;
using std::chrono::milliseconds;

Heartbeat::Heartbeat(milliseconds interval, QObject* parent)
    : QObject(parent), m_interval(interval), m_beats(1, Clock::now()) {
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(interval);
  connect(&m_timer, &QTimer::timeout, this, [this] { m_beats.push_back(Clock::now()); });
}

void Heartbeat::start() {
  m_beats.assign(1, Clock::now());
  m_timer.start();
}

microseconds Heartbeat::worstLateness() const {
  return worstLatenessDuring(Clock::time_point::min(), Clock::time_point::max());
}

microseconds Heartbeat::worstLatenessDuring(Clock::time_point from, Clock::time_point to) const {
  Clock::duration worst{};
  // An overlapping gap counts at its full length, even where it reaches outside the range; a lone
  // starting beat makes no gap.
  for (size_t i = 1; i < m_beats.size(); ++i)
    if (m_beats[i] >= from && m_beats[i - 1] <= to)
      worst = std::max(worst, m_beats[i] - m_beats[i - 1]);
  // With a 10 ms interval, a longest gap of 35 ms gives 25000 microseconds; one of 9 ms would go
  // negative and becomes 0.
  return std::max(microseconds(0), std::chrono::duration_cast<microseconds>(worst) - m_interval);
}
