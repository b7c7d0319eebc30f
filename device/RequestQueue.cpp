// Lock-free single-producer single-consumer queue of request frame copies.
#include "device/RequestQueue.h"

#include <cstring>

// A linked list with a stub in front keeps the two threads apart: post moves only the tail, take
// only the head, and they meet in a node's next pointer.
FrameCopy copyFrame(const uint8_t* frame) {
  const size_t size = size_t(frame[0]) + 1;
  FrameCopy copy(new uint8_t[size]);
  std::memcpy(copy.get(), frame, size);
  return copy;
}

RequestQueue::RequestQueue() : m_head(new Node), m_tail(m_head) {}

RequestQueue::~RequestQueue() {
  // Each take frees the old stub, so one node remains for the delete.
  clear();
  delete m_head;
}

void RequestQueue::open() { m_open.store(true, std::memory_order_release); }

void RequestQueue::close() { m_open.store(false, std::memory_order_release); }

bool RequestQueue::post(FrameCopy copy) {
  if (!isOpen())
    return false;  // the copy is released here
  auto* node = new Node;
  node->data = std::move(copy);
  // Linking comes after data is filled; release pairs with the acquire in take, so the consumer
  // never sees a half-built node.
  m_tail->next.store(node, std::memory_order_release);
  m_tail = node;
  return true;
}

FrameCopy RequestQueue::take() {
  Node* next = m_head->next.load(std::memory_order_acquire);
  if (!next)
    return nullptr;
  FrameCopy data = std::move(next->data);
  delete m_head;  // the old stub; next becomes the stub
  m_head = next;
  return data;
}

int RequestQueue::clear() {
  int count = 0;
  while (take())
    ++count;
  return count;
}
