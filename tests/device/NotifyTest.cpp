// Dispatch of notifications on the UI thread: decoding, ChangedFlags and First,
// release of status copies, re-entrancy and the end of dispatch at shutdown.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "RequestQueue.h"

namespace {

FrameCopy Reply(uint8_t flags, uint8_t type = 125) {
  uint8_t r[ReplySize] = {};
  r[0] = ReplyLength;
  r[3] = type;
  r[7] = 1;
  r[9] = flags;
  std::memcpy(&r[10], "\xC8\xEC\xFF", 3);
  completeFrame(r);
  return copyFrame(r);
}

class NotifyTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureApp(); }
  NoticeChannel& Wnd() { return *NotifyWnd; }
};

TEST_F(NotifyTest, StatusDecodesAndComputesChangedFlagsAndFirst) {
  DeviceLink c;
  TEventLog log;
  log.Attach(c);
  uint8_t seenFlags = 0;
  c.OnStatus = [&](DeviceLink* s, uint8_t changed, bool first) {
    seenFlags = s->Flags;  // every field is in place before the call
    log.Events.push_back("status " + std::to_string(changed) + (first ? " first" : ""));
  };
  const struct { uint8_t flags; const char* event; } steps[] = {
      {0x42, "status 0 first"},  // first of a run, although it differs from 1
      {0x42, "status 0"},        // unchanged
      {0x12, "status 18"},       // the new byte itself, not a mask
      {0x00, "status 0"},        // changed to 0
      {0xFF, "status 255"},
      {0x01, "status 0"},        // after a status whose flags byte was 0xFF
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Wnd().NotifyWndProc(&c, WM_DEVSTATUS, 0, Reply(s.flags)), 0);
    EXPECT_EQ(log.Events.back(), s.event);
    EXPECT_EQ(seenFlags, s.flags);
  }
  EXPECT_EQ(c.FStatusCount, 2u);
  EXPECT_EQ(c.DevName, QString::fromUtf8("Имя"));
  EXPECT_TRUE(c.Power1);
  EXPECT_FALSE(c.Power2);
}

TEST_F(NotifyTest, UnassignedEventsStillDecodeAndOtherMessagesAreIgnored) {
  DeviceLink c;
  EXPECT_EQ(Wnd().NotifyWndProc(&c, WM_DEVSTATUS, 0, Reply(0x0A, 20)), 0);
  EXPECT_EQ(c.DevType, 20);
  EXPECT_TRUE(c.Bypass);
  EXPECT_EQ(c.Flags, 0x0A);
  EXPECT_EQ(Wnd().NotifyWndProc(&c, WM_DEVRATE, 100, nullptr), 0);
  EXPECT_EQ(Wnd().NotifyWndProc(&c, WM_DEVCMD, 0, nullptr), -1);

  TEventLog log;
  log.Attach(c);
  Wnd().NotifyWndProc(&c, WM_DEVCONNECT, 7, nullptr);
  Wnd().NotifyWndProc(&c, WM_DEVDONE, 1001, nullptr);
  EXPECT_EQ(log.Events, (std::vector<std::string>{"connect 1", "done 1001"}));
}

TEST_F(NotifyTest, PostedNotificationsArriveInOrderAndMayReenter) {
  DeviceLink a, b;
  std::vector<std::string> order;
  a.OnStatus = [&](DeviceLink*, uint8_t, bool) {
    order.push_back("a status");
    // A handler may run the event loop again: the notices behind it are handled inside.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    order.push_back("a done");
  };
  b.OnConnect = [&](DeviceLink*, bool) { order.push_back("b connect"); };
  a.OnDisconnect = [&](DeviceLink*, int32_t) { order.push_back("a end"); };
  Wnd().Post(&a, WM_DEVSTATUS, 0, Reply(1));
  Wnd().Post(&b, WM_DEVCONNECT, 1);
  Wnd().Post(&a, WM_DEVDONE, 0);
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a status", "b connect", "a end", "a done"}));
}

TEST_F(NotifyTest, NothingReachesAFreedConnection) {
  auto c = std::make_unique<DeviceLink>();
  bool called = false;
  c->OnConnect = [&](DeviceLink*, bool) { called = true; };
  Wnd().Post(c.get(), WM_DEVCONNECT, 1);
  Wnd().Post(c.get(), WM_DEVSTATUS, 0, Reply(1));  // its copy is freed with the event
  c.reset();
  Pump(50);
  EXPECT_FALSE(called);
}

TEST_F(NotifyTest, ClosedChannelDispatchesNothing) {
  NoticeChannel wnd;  // a channel of its own, so closing it leaves the other tests alone
  DeviceLink c;
  wnd.Register(&c);
  bool called = false;
  c.OnConnect = [&](DeviceLink*, bool) { called = true; };
  wnd.Post(&c, WM_DEVCONNECT, 1);
  wnd.Close();
  wnd.Post(&c, WM_DEVCONNECT, 1);
  wnd.Post(&c, WM_DEVSTATUS, 0, Reply(1));
  Pump(50);
  EXPECT_FALSE(called);
  wnd.Unregister(&c);
}

}  // namespace
