// A fixed set of threads that run queued jobs in turn; the exporter's probes run
// here, never on the HTTP server's event thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WorkerPool {
public:
  WorkerPool() = default;
  ~WorkerPool();  // stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Creates all the threads at once; false with the system's reason when it
  // cannot, and then none is left running.
  bool start(int threads, std::string& error);
  // Queues a job; false once stop() has begun, and the job is not run.
  bool post(std::function<void()> job);
  // Runs the jobs already queued, then ends the threads.
  void stop();

private:
  void work();

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};
