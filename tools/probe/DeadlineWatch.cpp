// One thread sleeps until the earliest deadline of the probes in flight. Probes
// are few hundred at most, so a scan of the map per wake-up is cheaper than
// keeping a second index by time.
#include "tools/probe/DeadlineWatch.h"

#include <algorithm>

DeadlineWatch::DeadlineWatch() : m_thread(&DeadlineWatch::run, this) {}

DeadlineWatch::~DeadlineWatch() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

uint64_t DeadlineWatch::arm(std::atomic<bool>& flag, Clock::time_point deadline) {
  if (deadline <= Clock::now())
    flag = true;
  std::lock_guard lock(m_lock);
  const uint64_t ticket = m_nextTicket++;
  const bool earliest =
      m_entries.empty() || std::all_of(m_entries.begin(), m_entries.end(),
                                       [&](const auto& e) { return deadline < e.second.deadline; });
  m_entries.emplace(ticket, Entry{deadline, &flag});
  if (earliest)
    m_changed.notify_one();
  return ticket;
}

void DeadlineWatch::disarm(uint64_t ticket) {
  std::lock_guard lock(m_lock);
  m_entries.erase(ticket);
}

void DeadlineWatch::run() {
  std::unique_lock lock(m_lock);
  while (!m_stopping) {
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
      if (it->second.deadline <= now) {
        it->second.flag->store(true);
        it = m_entries.erase(it);  // set once; the owner's disarm then finds nothing
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    if (next == Clock::time_point::max())
      m_changed.wait(lock);
    else
      m_changed.wait_until(lock, next);
  }
}
