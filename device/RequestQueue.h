// The request queue of one connection: the UI thread posts heap copies of request
// frames, the worker takes at most one per pass. One producer (the UI thread) and
// one consumer (the running worker, or the UI thread after the worker has ended),
// linked without locks, so a post never blocks and the order of posting is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

using TFrameCopy = std::unique_ptr<uint8_t[]>;

// Heap copy of exactly L+1 bytes of a frame.
TFrameCopy CopyFrame(const uint8_t* frame);

class TRequestQueue {
public:
  TRequestQueue();
  ~TRequestQueue();
  TRequestQueue(const TRequestQueue&) = delete;
  TRequestQueue& operator=(const TRequestQueue&) = delete;

  // Worker: start or stop taking requests.
  void Open();
  void Close();
  bool IsOpen() const { return FOpen.load(std::memory_order_acquire); }

  // Producer side. Fails (and the copy is released) when the queue is closed.
  bool Post(TFrameCopy copy);
  // Consumer side: the oldest request, or null when none waits.
  TFrameCopy Take();
  // Consumer side: releases every waiting request; returns how many there were.
  int Clear();

private:
  struct TNode {
    std::atomic<TNode*> Next{nullptr};
    TFrameCopy Data;
  };
  TNode* FHead;               // consumer's end; a stub node whose Next is the oldest
  TNode* FTail;               // producer's end
  std::atomic<bool> FOpen{false};
};
