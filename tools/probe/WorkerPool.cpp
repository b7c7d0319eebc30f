// Jobs are taken in the order posted, so the scrape that waited longest is probed first.
#include "tools/probe/WorkerPool.h"

#include <system_error>

// Callers push jobs onto one mutex-guarded deque, and each worker loops taking the front job until
// stop() raises m_stopping and joins the threads.
WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::start(int threads, std::string& error) {
  // Left set by an earlier stop(), the flag would make post() refuse jobs.
  m_stopping = false;
  try {
    for (int i = 0; i < threads; ++i)
      m_threads.emplace_back([this] { work(); });
  } catch (const std::system_error& e) {
    error = "cannot create " + std::to_string(threads) + " probe threads (made " +
            std::to_string(m_threads.size()) + "): " + e.code().message();
    // Joins the threads already made, since destroying a joinable std::thread terminates the
    // process.
    stop();
    return false;
  }
  return true;
}

bool WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_lock);
    if (m_stopping)
      return false;
    m_jobs.push_back(std::move(job));
  }
  m_ready.notify_one();
  return true;
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_ready.notify_all();
  for (std::thread& t : m_threads)
    t.join();
  m_threads.clear();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_lock);
      m_ready.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
      // Testing the queue, not m_stopping, lets queued jobs drain first.
      if (m_jobs.empty())
        return;  // stopping, with nothing left to run
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Runs unlocked so other workers and post() can proceed; a job must not throw.
    job();
  }
}
