// The notice channel: workers post notices (link, kind, value or reply copy) as Qt
// events to one object on the UI thread, which hands each to its link there.
// Posting never blocks and keeps the order of posting.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include <QObject>

#include "LinkFailure.h"
#include "RequestQueue.h"

class DeviceLink;

class NoticeChannel : public QObject {
  Q_OBJECT
public:
  // Create on the UI thread, before any link, and destroy after every link.
  NoticeChannel();
  ~NoticeChannel() override;

  // UI thread: after the main loop has ended nothing more is handed over; queued
  // and later notices are dropped and their copies released.
  void close();

protected:
  bool event(QEvent* e) override;

private:
  friend class DeviceLink;
  friend struct NoticeChannelTestPeer;  // posts notices without a worker
  enum class Notice { Status, Connected, RunEnded, Rate };

  // Any thread.
  void post(DeviceLink* link, Notice kind, intptr_t value, FrameCopy reply = nullptr,
            ExchangeFailure failure = {});
  // Links register at creation and unregister at destruction, so a notice never
  // reaches a link that no longer exists, even when its address is reused.
  void registerLink(DeviceLink* link);
  void unregisterLink(DeviceLink* link);

  bool m_closed = false;
  std::unordered_map<uint64_t, DeviceLink*> m_live;
  // Released by every post and acquired by every dispatch. Qt's queue lock already
  // orders the two; this makes the hand-over visible to the thread sanitizer too.
  std::atomic<uint64_t> m_posted{0};
};
