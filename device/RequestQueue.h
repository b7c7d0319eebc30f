// The request queue of one connection: the UI thread posts heap copies of request
// frames, the worker takes at most one per pass. One producer (the UI thread) and
// one consumer (the running worker, or the UI thread after the worker has ended),
// linked without locks, so a post never blocks and the order of posting is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

using FrameCopy = std::unique_ptr<uint8_t[]>;

// Heap copy of exactly L+1 bytes of a frame.
FrameCopy copyFrame(const uint8_t* frame);

class RequestQueue {
public:
  RequestQueue();
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Worker: start or stop taking requests.
  void open();
  void close();
  bool isOpen() const { return m_open.load(std::memory_order_acquire); }

  // Producer side. Fails (and the copy is released) when the queue is closed.
  bool post(FrameCopy copy);
  // Consumer side: the oldest request, or null when none waits.
  FrameCopy take();
  // Consumer side: releases every waiting request; returns how many there were.
  int clear();

private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    FrameCopy data;
  };
  Node* m_head;  // consumer's end; a stub node whose next is the oldest
  Node* m_tail;  // producer's end
  std::atomic<bool> m_open{false};
};
