// The notification channel: workers post (connection, message, value or reply
// copy) as Qt events to one object on the UI thread; its dispatch decodes status
// replies into the connection's fields and raises the connection's events.
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstring>

#include "Text1251.h"
#include "UnitThread.h"

TNotifyWnd* NotifyWnd = nullptr;

namespace {

const QEvent::Type DevEventType = QEvent::Type(QEvent::registerEventType());

// One notification. Qt owns a posted event; the reply copy goes with it, so a copy
// still queued when the channel is destroyed is released all the same.
struct TDevEvent : QEvent {
  TDevEvent(TQsObject* conn, uint64_t serial, int msg, intptr_t value, TFrameCopy block)
      : QEvent(DevEventType), Conn(conn), Serial(serial), Msg(msg), Value(value),
        Block(std::move(block)) {}
  TQsObject* Conn;
  uint64_t Serial;
  int Msg;
  intptr_t Value;
  TFrameCopy Block;
};

}  // namespace

TNotifyWnd::TNotifyWnd() = default;

TNotifyWnd::~TNotifyWnd() {
  // Drop whatever is still queued for this object; the events free their copies.
  QCoreApplication::removePostedEvents(this, DevEventType);
}

void TNotifyWnd::Post(TQsObject* conn, int msg, intptr_t value, TFrameCopy block) {
  auto* e = new TDevEvent(conn, conn->FSerial, msg, value, std::move(block));
  FPosted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, e);
}

void TNotifyWnd::Close() {
  FClosed = true;
  QCoreApplication::removePostedEvents(this, DevEventType);
}

void TNotifyWnd::Register(TQsObject* conn) { FLive[conn->FSerial] = conn; }

void TNotifyWnd::Unregister(TQsObject* conn) { FLive.erase(conn->FSerial); }

bool TNotifyWnd::event(QEvent* e) {
  FPosted.load(std::memory_order_acquire);  // before the first look at a posted event
  if (e->type() != DevEventType) return QObject::event(e);
  auto* dev = static_cast<TDevEvent*>(e);
  // Nothing reaches a connection after the main loop has ended, nor one that no
  // longer exists.
  const auto live = FLive.find(dev->Serial);
  if (FClosed || live == FLive.end() || live->second != dev->Conn) return true;
  NotifyWndProc(dev->Conn, dev->Msg, dev->Value, std::move(dev->Block));
  return true;
}

intptr_t TNotifyWnd::NotifyWndProc(TQsObject* conn, int msg, intptr_t value, TFrameCopy block) {
  TQsObject& c = *conn;
  switch (msg) {
    case WM_DEVSTATUS: {
      // Take a local copy and release the block before anything else happens.
      uint8_t reply[256];
      std::memcpy(reply, block.get(), FrameWireSize(block.get()));
      block.reset();
      const TReplyFields f = DecodeReply(reply);
      c.StatusB2 = f.StatusB2;
      c.DevType = f.DevType;
      c.Signal1 = f.Signal1;
      c.Signal2 = f.Signal2;
      c.Power1 = f.Power1;
      c.Power2 = f.Power2;
      c.Bypass = f.Bypass;
      c.StatusB6 = f.StatusB6;
      c.DevName = FromCp1251(f.DevName);
      c.DevInfo = FromCp1251(f.DevInfo);
      c.StatusB91 = f.StatusB91;
      // ChangedFlags is the new byte itself when it differs from the last decoded
      // one of this run, else 0.
      const uint8_t changedFlags =
          (c.FLastFlags.load() == 0xFF || c.Flags == f.Flags) ? 0 : f.Flags;
      c.Flags = f.Flags;
      c.FLastFlags.store(f.Flags);
      c.FStatusCount = std::min<uint32_t>(c.FStatusCount + 1, 2);
      if (c.OnStatus) c.OnStatus(conn, changedFlags, c.FStatusCount == 1);
      return 0;
    }
    case WM_DEVCONNECT:
      if (c.OnConnect) c.OnConnect(conn, value != 0);
      return 0;
    case WM_DEVDONE:
      if (c.OnDisconnect) c.OnDisconnect(conn, int32_t(value));
      return 0;
    case WM_DEVRATE:
      if (c.OnRate) c.OnRate(conn, int32_t(value));
      return 0;
    default:
      return -1;
  }
}

TNotifyWnd* CreateNotifyWindow() {
  if (!NotifyWnd) NotifyWnd = new TNotifyWnd;
  return NotifyWnd;
}

void DestroyNotifyWindow() {
  delete NotifyWnd;
  NotifyWnd = nullptr;
}
