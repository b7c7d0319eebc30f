// The chatter filter's rules.
#include "model/ChatterFilter.h"

#include <algorithm>

void ChatterFilter::forget(int64_t nowMs) {
  // Both windows are counted from this one queue, so the longer one sets what is kept: a delay of
  // 90 s keeps 90 s, a delay of 5 s still keeps 60.
  const int64_t keep = std::max(m_options.delayMs, ChatterSpanMs);
  while (!m_comes.empty() && nowMs - m_comes.front() > keep)
    m_comes.pop_front();
}

ChatterFilter::Step ChatterFilter::change(bool holds, int64_t nowMs) {
  Step step;
  // A repeated value neither counts as an activation nor restarts the delay.
  if (holds == m_holds)
    return step;
  m_holds = holds;
  if (!holds) {
    // The end is reported only if an alarm was up. m_comes stays, so that the next activation is
    // counted with the earlier ones.
    step.alarmChanged = m_alarm;
    m_alarm = false;
    return step;
  }
  m_sinceMs = nowMs;
  forget(nowMs);
  m_comes.push_back(nowMs);
  const auto within = [&](int64_t span) {
    return std::count_if(m_comes.begin(), m_comes.end(),
                         [&](int64_t t) { return nowMs - t <= span; });
  };
  if (!m_chattering && within(ChatterSpanMs) >= ChatterActivations) {
    m_chattering = true;
    step.chatterBegan = true;
  }
  // With a delay of 10 s and a count of 3, activations at 0, 4 and 9 s raise the alarm at 9 s.
  if (m_options.delayMs <= 0 ||
      (m_options.count > 0 && within(m_options.delayMs) >= m_options.count)) {
    m_alarm = true;
    step.alarmChanged = true;
  }
  return step;
}

ChatterFilter::Step ChatterFilter::tick(int64_t nowMs) {
  Step step;
  forget(nowMs);
  if (m_holds && !m_alarm && nowMs - m_sinceMs >= m_options.delayMs) {
    m_alarm = true;
    step.alarmChanged = true;
  }
  if (m_chattering && std::count_if(m_comes.begin(), m_comes.end(), [&](int64_t t) {
                        return nowMs - t <= ChatterSpanMs;
                      }) < ChatterActivations)
    m_chattering = false;
  return step;
}
