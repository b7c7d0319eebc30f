// The hand-over of notices on the UI thread: decoding, changed flags and the first
// status, order and re-entrancy, links freed (or replaced at the same address)
// while their notices wait, and the end of dispatch at shutdown.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <new>

#include "DeviceTestSupport.h"
#include "NoticeChannelTestPeer.h"
#include "Replies.h"

namespace {

using Peer = NoticeChannelTestPeer;

class NoticeChannelTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureApp(); }
};

TEST_F(NoticeChannelTest, StatusDecodesAndComputesChangedFlagsAndFirst) {
  DeviceLink link(Channel());
  LinkEvents log;
  log.Attach(link);
  uint8_t seenFlags = 0;
  QObject::connect(&link, &DeviceLink::statusChanged,
                   [&] { seenFlags = link.status().flags; });  // decoded before the signal
  const struct {
    uint8_t flags;
    const char* event;
  } steps[] = {
      {0x42, "status 0 first"},                      // first of a run, although it differs from 1
      {0x42, "status 0"},                            // unchanged
      {0x12, "status 18"},                           // the new byte itself, not a mask
      {0x00, "status 0"},                            // changed to 0
      {0xFF, "status 255"},     {0x01, "status 0"},  // after a status whose flags byte was 0xFF
  };
  for (const auto& s : steps) {
    link.deliverStatus(
        MakeReply({.type = 20, .flags = s.flags, .power2 = false, .name = "Имя"}).data());
    EXPECT_EQ(log.Events.back(), s.event);
    EXPECT_EQ(seenFlags, s.flags);
  }
  EXPECT_EQ(link.status().name, QString::fromUtf8("Имя"));
  EXPECT_EQ(link.status().type, 20);
  EXPECT_TRUE(link.status().power1);
  EXPECT_FALSE(link.status().power2);
}

TEST_F(NoticeChannelTest, PostedNoticesArriveInOrderAndMayReenter) {
  DeviceLink a(Channel()), b(Channel());
  std::vector<std::string> order;
  QObject::connect(&a, &DeviceLink::statusChanged, [&] {
    order.push_back("a status");
    // A handler may run the event loop again: the notices behind it are handled inside.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    order.push_back("a done");
  });
  QObject::connect(&b, &DeviceLink::linked, [&] { order.push_back("b connect"); });
  QObject::connect(&a, &DeviceLink::runEnded, [&] { order.push_back("a end"); });
  Peer::status(Channel(), a, {});
  Peer::connected(Channel(), b);
  Peer::ended(Channel(), a);
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a status", "b connect", "a end", "a done"}));
}

TEST_F(NoticeChannelTest, NothingReachesAFreedLinkNorOneBuiltAtItsAddress) {
  // The second link is built in the storage of the first while the first one's
  // notices still wait: they must not reach it.
  alignas(DeviceLink) unsigned char storage[sizeof(DeviceLink)];
  auto* first = new (storage) DeviceLink(Channel());
  Peer::connected(Channel(), *first);
  Peer::status(Channel(), *first, {});  // its copy is freed with the event
  Peer::ended(Channel(), *first);
  first->~DeviceLink();
  auto* second = new (storage) DeviceLink(Channel());
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
  QSignalSpy linked(second, &DeviceLink::linked);
  QSignalSpy status(second, &DeviceLink::statusChanged);
  QSignalSpy ended(second, &DeviceLink::runEnded);
  Pump(50);
  EXPECT_EQ(linked.count() + status.count() + ended.count(), 0);
  EXPECT_FALSE(second->hasStatus());
  // Its own notices still arrive.
  Peer::connected(Channel(), *second);
  EXPECT_TRUE(WaitUntil([&] { return linked.count() == 1; }));
  second->~DeviceLink();
}

TEST_F(NoticeChannelTest, ClosedChannelHandsOverNothing) {
  NoticeChannel channel;  // a channel of its own, so closing it leaves the other tests alone
  DeviceLink link(channel);
  QSignalSpy linked(&link, &DeviceLink::linked);
  Peer::connected(channel, link);
  channel.close();
  Peer::connected(channel, link);
  Peer::status(channel, link, {});
  Pump(50);
  EXPECT_EQ(linked.count(), 0);
}

}  // namespace
