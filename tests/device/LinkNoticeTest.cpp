// The hand-over of the workers' notices on the UI thread: decoding and the first
// status, order and re-entrancy, notices of an earlier run, links destroyed while
// their notices wait, and the end of hand-over once the main loop has ended.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <new>
#include <thread>

#include "tools/devsim/DevSim.h"
#include "tests/support/DeviceLinkTestPeer.h"
#include "DeviceTestSupport.h"
#include "tests/support/Loopback.h"
#include "tests/support/Replies.h"

namespace {

using Peer = DeviceLinkTestPeer;
using State = DeviceLink::State;

class LinkNoticeTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureApp(); }
};

// Every state change of a link, in order.
struct StateLog {
  std::vector<State> States;
  void Attach(DeviceLink& link) {
    QObject::connect(&link, &DeviceLink::stateChanged,
                     [this](State, State to) { States.push_back(to); });
  }
};

TEST_F(LinkNoticeTest, StatusDecodesAndTellsTheFirstOfARun) {
  DeviceLink link;
  LinkEvents log;
  log.Attach(link);
  uint8_t seenFlags = 0;
  QObject::connect(&link, &DeviceLink::statusChanged,
                   [&] { seenFlags = link.status().flags; });  // decoded before the signal
  for (uint8_t flags : {0x42, 0x42, 0x12, 0x00, 0xFF})
    Peer::status(link,
                 MakeReply({.type = 20, .flags = flags, .power2 = false, .name = "Имя"}).data());
  EXPECT_EQ(log.Events, (std::vector<std::string>{"status 66 first", "status 66", "status 18",
                                                  "status 0", "status 255"}));
  EXPECT_EQ(seenFlags, 0xFF);
  EXPECT_EQ(link.status().name, QString::fromUtf8("Имя"));
  EXPECT_EQ(link.status().type, 20);
  EXPECT_TRUE(link.status().power1);
  EXPECT_FALSE(link.status().power2);
}

TEST_F(LinkNoticeTest, PostedNoticesArriveInOrderAcrossLinksAndMayReenter) {
  DeviceLink a, b;
  std::vector<std::string> order;
  QObject::connect(&a, &DeviceLink::statusChanged, [&] {
    order.push_back("a status");
    // A handler may run the event loop again: the notices behind it are handled inside.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    order.push_back("a done");
  });
  QObject::connect(&a, &DeviceLink::stateChanged, [&](State, State to) {
    order.push_back(to == State::Linked ? "a linked" : "a ended");
  });
  QObject::connect(&b, &DeviceLink::stateChanged, [&] { order.push_back("b open"); });
  Peer::postStatus(a, {});
  Peer::postOpened(b);
  Peer::postEnded(a);
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 5; }));
  EXPECT_EQ(order,
            (std::vector<std::string>{"a linked", "a status", "b open", "a ended", "a done"}));
  EXPECT_EQ(a.state(), State::Unconnected);
  EXPECT_EQ(b.state(), State::Connected);
}

// A stop and a start at once: the first run's end and its last statuses are still
// queued when the second run begins. The first run ends at the start, and what it
// had queued is dropped, so it neither ends the second run nor fills its status.
TEST_F(LinkNoticeTest, AQuickRestartEndsTheEarlierRunOnceAndDropsItsLateNotices) {
  const QString address = QString::fromStdString(loopback(LoopbackBlock::DeviceLink, 20));
  DevSim sim(address.toStdString(), 10001);
  sim.update([](DevSimState& s) { s.flags = 0x42; });
  ASSERT_TRUE(sim.start());
  DeviceLink link;
  StateLog log;
  log.Attach(link);
  int statuses = 0;
  QObject::connect(&link, &DeviceLink::statusChanged, [&] { ++statuses; });
  link.start(address, 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return link.state() == State::Linked; }));
  // The device changes; the first run queues statuses of it, which the event
  // loop does not run to hand over before the stop.
  const int before = sim.repliesSent();
  sim.update([](DevSimState& s) {
    s.flags = 0x12;
    s.signal1 = 0;
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sim.repliesSent() < before + 3 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  link.stop();
  link.start(address, 10001, 1);
  EXPECT_EQ(link.status().type, 0) << "a new run starts without a status";
  const std::vector<State> firstRun = {State::Connecting, State::Connected, State::Linked,
                                       State::Unconnected, State::Connecting};
  EXPECT_EQ(log.States, firstRun);
  statuses = 0;
  ASSERT_TRUE(WaitUntil([&] { return link.state() == State::Linked; }));
  Pump(100);
  std::vector<State> bothRuns = firstRun;
  bothRuns.insert(bothRuns.end(), {State::Connected, State::Linked});
  EXPECT_EQ(log.States, bothRuns);
  EXPECT_EQ(link.state(), State::Linked);
  EXPECT_EQ(statuses, 1) << "only the second run's own first status";
  EXPECT_EQ(link.status().flags, 0x12);
  EXPECT_FALSE(link.status().signal1);
  link.stop();
  ASSERT_TRUE(WaitUntil([&] { return link.state() == State::Unconnected; }));
  EXPECT_EQ(sim.accepted(), 2);
}

// A link destroyed while its notices wait takes them along: none reaches the link
// built in its storage afterwards, and their reply copies are released (the
// address sanitizer build finds a leak otherwise).
TEST_F(LinkNoticeTest, NoticesOfADestroyedLinkAreDroppedWithTheirCopies) {
  alignas(DeviceLink) unsigned char storage[sizeof(DeviceLink)];
  auto* first = new (storage) DeviceLink;
  Peer::postOpened(*first);
  Peer::postStatus(*first, {});
  Peer::postStatus(*first, {.type = 99});
  Peer::postEnded(*first);
  first->~DeviceLink();
  auto* second = new (storage) DeviceLink;
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
  QSignalSpy states(second, &DeviceLink::stateChanged);
  QSignalSpy status(second, &DeviceLink::statusChanged);
  Pump(50);
  EXPECT_EQ(states.count() + status.count(), 0);
  EXPECT_EQ(second->state(), State::Unconnected);
  EXPECT_EQ(second->status().type, 0);
  // Its own notices still arrive.
  Peer::postOpened(*second);
  EXPECT_TRUE(WaitUntil([&] { return states.count() == 1; }));
  second->~DeviceLink();
}

// Once the main loop has ended the window is being taken down: the notices still
// queued and any posted later are dropped.
TEST_F(LinkNoticeTest, NothingIsHandedOverOnceTheMainLoopHasEnded) {
  DeviceLink link;
  QSignalSpy states(&link, &DeviceLink::stateChanged);
  QSignalSpy status(&link, &DeviceLink::statusChanged);
  QTimer::singleShot(0, &link, [&link] {
    Peer::postOpened(link);
    Peer::postStatus(link, {});
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  Peer::postStatus(link, {.type = 99});
  Pump(50);
  EXPECT_EQ(states.count() + status.count(), 0);
  EXPECT_EQ(link.status().type, 0);
  // A link made afterwards (another window) is not concerned.
  DeviceLink later;
  Peer::postOpened(later);
  EXPECT_TRUE(WaitUntil([&] { return later.state() == State::Connected; }));
}

}  // namespace
