// A listener whose accept queue is full, so the kernel drops every further
// handshake: a connect to it neither completes nor fails but stays in progress,
// the way it does towards a device that is switched off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FullBacklogListener {
public:
  explicit FullBacklogListener(const std::string& address, uint16_t port = 10001);
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  // True once the queue is full (the first filler's handshake has completed).
  bool ready() const { return m_ready; }

private:
  int m_listener = -1;
  std::vector<int> m_fillers;
  bool m_ready = false;
};
