// The notice channel: each worker notice is a Qt event posted to one object on the
// UI thread; its dispatch hands the notice to the link, which decodes it and
// emits its signals there.
#include "NoticeChannel.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>

#include "DeviceLink.h"

namespace {

const QEvent::Type NoticeEventType = QEvent::Type(QEvent::registerEventType());

}  // namespace

// One notice. Qt owns a posted event; the reply copy goes with it, so a copy still
// queued when the channel is destroyed is released all the same.
struct NoticeEvent : QEvent {
  NoticeEvent(DeviceLink* link, uint64_t serial, int kind, intptr_t value, FrameCopy reply,
              ExchangeFailure failure)
      : QEvent(NoticeEventType),
        link(link),
        serial(serial),
        kind(kind),
        value(value),
        reply(std::move(reply)),
        failure(failure) {}
  DeviceLink* link;
  uint64_t serial;
  int kind;
  intptr_t value;
  FrameCopy reply;
  ExchangeFailure failure;  // with a failed Connected and with RunEnded
};

NoticeChannel::NoticeChannel() = default;

NoticeChannel::~NoticeChannel() {
  // Drop whatever is still queued for this object; the events free their copies.
  QCoreApplication::removePostedEvents(this, NoticeEventType);
}

void NoticeChannel::post(DeviceLink* link, Notice kind, intptr_t value, FrameCopy reply,
                         ExchangeFailure failure) {
  auto* e = new NoticeEvent(link, link->m_serial, int(kind), value, std::move(reply), failure);
  m_posted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, e);
}

void NoticeChannel::close() {
  m_closed = true;
  QCoreApplication::removePostedEvents(this, NoticeEventType);
}

void NoticeChannel::registerLink(DeviceLink* link) { m_live[link->m_serial] = link; }

void NoticeChannel::unregisterLink(DeviceLink* link) { m_live.erase(link->m_serial); }

bool NoticeChannel::event(QEvent* e) {
  m_posted.load(std::memory_order_acquire);  // before the first look at a posted event
  if (e->type() != NoticeEventType)
    return QObject::event(e);
  auto* notice = static_cast<NoticeEvent*>(e);
  // Nothing reaches a link after the main loop has ended, nor one that no longer
  // exists (its serial is gone, even if a new link took its address).
  const auto live = m_live.find(notice->serial);
  if (m_closed || live == m_live.end() || live->second != notice->link)
    return true;
  DeviceLink& link = *notice->link;
  switch (Notice(notice->kind)) {
    case Notice::Status: {
      // A local copy; the heap copy is released before any handler runs, since
      // handlers may re-enter the event loop.
      uint8_t reply[MaxFrameSize];
      std::copy_n(notice->reply.get(), frameWireSize(notice->reply.get()), reply);
      notice->reply.reset();
      link.deliverStatus(reply);
      break;
    }
    case Notice::Connected:
      link.deliverConnected(notice->value != 0, notice->failure);
      break;
    case Notice::RunEnded:
      link.deliverRunEnd(RunEnd(notice->value), notice->failure);
      break;
    case Notice::Rate:
      link.deliverRate(int32_t(notice->value));
      break;
  }
  return true;
}
