// Lock-free single-producer single-consumer queue of request frame copies.
#include "RequestQueue.h"

#include <cstring>

TFrameCopy CopyFrame(const uint8_t* frame) {
  const size_t size = size_t(frame[0]) + 1;
  TFrameCopy copy(new uint8_t[size]);
  std::memcpy(copy.get(), frame, size);
  return copy;
}

TRequestQueue::TRequestQueue() : FHead(new TNode), FTail(FHead) {}

TRequestQueue::~TRequestQueue() {
  Clear();
  delete FHead;
}

void TRequestQueue::Open() { FOpen.store(true, std::memory_order_release); }

void TRequestQueue::Close() { FOpen.store(false, std::memory_order_release); }

bool TRequestQueue::Post(TFrameCopy copy) {
  if (!IsOpen()) return false;  // the copy is released here
  auto* node = new TNode;
  node->Data = std::move(copy);
  FTail->Next.store(node, std::memory_order_release);
  FTail = node;
  return true;
}

TFrameCopy TRequestQueue::Take() {
  TNode* next = FHead->Next.load(std::memory_order_acquire);
  if (!next) return nullptr;
  TFrameCopy data = std::move(next->Data);
  delete FHead;  // the old stub; next becomes the stub
  FHead = next;
  return data;
}

int TRequestQueue::Clear() {
  int count = 0;
  while (Take()) ++count;
  return count;
}
