// Sets a probe's cancel flag when its deadline passes. The receive code of the
// device layer gives up as soon as it finds that flag set, so one watcher thread
// holds every probe in flight to its time limit, whatever the read limits below.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class DeadlineWatch {
public:
  using Clock = std::chrono::steady_clock;

  DeadlineWatch();
  ~DeadlineWatch();
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  // Watches flag until disarm; the flag is set at once when the deadline has passed.
  uint64_t arm(std::atomic<bool>& flag, Clock::time_point deadline);
  // Stops watching; once it returns the watcher no longer touches the flag.
  void disarm(uint64_t ticket);

  // Arms on construction and disarms when the scope ends.
  class Scope {
  public:
    Scope(DeadlineWatch& watch, std::atomic<bool>& flag, Clock::time_point deadline)
        : m_watch(watch), m_ticket(watch.arm(flag, deadline)) {}
    ~Scope() { m_watch.disarm(m_ticket); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    DeadlineWatch& m_watch;
    uint64_t m_ticket;
  };

private:
  void run();

  struct Entry {
    Clock::time_point deadline;
    std::atomic<bool>* flag;
  };
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<uint64_t, Entry> m_entries;  // by ticket
  uint64_t m_nextTicket = 1;
  bool m_stopping = false;
  std::thread m_thread;
};
