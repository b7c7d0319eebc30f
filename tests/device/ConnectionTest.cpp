// The device link against the simulated device on loopback: the three orders of
// states, stopping in each state, runs started one after another, requests,
// change detection, rate.
#include <gtest/gtest.h>

#include "tools/devsim/DevSim.h"
#include "DeviceTestSupport.h"
#include "tests/support/FullBacklogListener.h"
#include "tests/support/Loopback.h"
#include "tests/support/StartedDevSim.h"

namespace {

// An address of this file's block.
QString At(int host) { return QString::fromStdString(loopback(LoopbackBlock::DeviceLink, host)); }

using Bytes = std::vector<uint8_t>;
using State = DeviceLink::State;
const Bytes Poll = {0x02, 0x01, 0xFF};
const Bytes Bye = {0x02, 0x99, 0x67};

Bytes Control(uint8_t v) { return {0x03, 0x02, v, uint8_t(-(2 + v))}; }

class ConnectionTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureApp(); }

  // A device on its own address; every test case uses a different one.
  std::unique_ptr<DevSim> Device(const QString& address) {
    return StartDevSim(address.toStdString());
  }
  static bool Received(const DevSim& sim, const Bytes& f) {
    for (const auto& r : sim.received())
      if (r == f)
        return true;
    return false;
  }
};

TEST_F(ConnectionTest, LinkThatFailsToOpenReportsConnectFalseOnly) {
  // Nothing listens at the first; the others are no addresses at all.
  for (const QString& address :
       {At(1), QStringLiteral("not an address"), QStringLiteral("0.0.0.0"), QString()}) {
    DeviceLink c;
    LinkEvents log;
    log.Attach(c);
    c.start(address, 10001, 1);
    EXPECT_EQ(c.state(), State::Connecting) << qPrintable(address);
    ASSERT_TRUE(WaitUntil([&] { return log.Has("connect 0"); })) << qPrintable(address);
    EXPECT_EQ(c.state(), State::Unconnected) << qPrintable(address);
    Pump(100);
    EXPECT_EQ(log.Events, std::vector<std::string>{"connect 0"}) << qPrintable(address);
    EXPECT_NE(int(c.failure().error), int(ExchangeError::None)) << qPrintable(address);
    EXPECT_EQ(c.runEnd(), RunEnd::Stopped);
  }
}

TEST_F(ConnectionTest, RepliesGiveConnectThenFirstStatusAndStopGivesDone) {
  auto sim = Device(At(2));
  sim->update([](DevSimState& s) {
    s.flags = 0x42;
    s.devType = 109;
    s.name = "\xCF\xF3\xEB\xFC\xF2";
  });
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(2), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == 1; }));
  EXPECT_EQ(log.Events, (std::vector<std::string>{"connect 1", "status 66 first"}));
  EXPECT_EQ(c.state(), State::Linked);
  EXPECT_EQ(c.status().type, 109);
  EXPECT_EQ(c.status().flags, 0x42);
  EXPECT_TRUE(c.status().bypass == false);
  EXPECT_EQ(c.status().name, QString::fromUtf8("Пульт"));

  // The end is handed over like any notice, after the statuses still queued.
  c.stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Count("done") == 1; }));
  EXPECT_EQ(c.state(), State::Unconnected);
  const std::string last = log.Events.back();
  EXPECT_TRUE(last == "done stopped" || last == "done no reply") << last;
  ASSERT_TRUE(WaitUntil([&] { return Received(*sim, Bye); }));
  EXPECT_EQ(sim->received().front(), Poll);  // the first exchange is always a poll
}

TEST_F(ConnectionTest, StopWhileWaitingForAReplyEndsWithNoReplyAndStillSaysGoodbye) {
  auto sim = Device(At(3));
  sim->setFaults({.silent = true});
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(3), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return Received(*sim, Poll); }));
  c.stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Count("done") == 1; }));
  EXPECT_EQ(log.Events,
            std::vector<std::string>{"done no reply"});  // no connect for a run without a reply
  EXPECT_TRUE(WaitUntil([&] { return Received(*sim, Bye); }));
}

TEST_F(ConnectionTest, DeviceThatClosesAfterRepliesEndsWithNoReply) {
  auto sim = Device(At(7));
  sim->setFaults({.closeAfterReplies = 5});
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(7), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("done") == 1; }));
  EXPECT_EQ(log.Events, (std::vector<std::string>{"connect 1", "status 1 first", "done no reply"}));
  EXPECT_EQ(c.runEnd(), RunEnd::NoReply);
  EXPECT_EQ(int(c.failure().error), int(ExchangeError::Closed));
}

TEST_F(ConnectionTest, StopWhileConnectingGivesConnectFalseAndNoDone) {
  FullBacklogListener hanging(At(8).toStdString());
  ASSERT_TRUE(hanging.ready());
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(8), 10001, 1);
  Pump(300);
  ASSERT_EQ(c.state(), State::Connecting);
  const auto before = std::chrono::steady_clock::now();
  c.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  ASSERT_TRUE(WaitUntil([&] { return log.Has("connect 0"); }));
  Pump(100);
  EXPECT_EQ(log.Events, std::vector<std::string>{"connect 0"});
}

TEST_F(ConnectionTest, RequestsAreRefusedUnlessConnected) {
  FullBacklogListener hanging(At(9).toStdString());
  ASSERT_TRUE(hanging.ready());
  DeviceLink c;
  Frame f{};
  buildControlRequest(f, 1);
  EXPECT_FALSE(c.postRequest(f));  // idle
  c.start(At(9), 10001, 1);
  ASSERT_EQ(c.state(), State::Connecting);
  EXPECT_FALSE(c.postRequest(f));
  c.stop();
}

TEST_F(ConnectionTest, QueuedRequestsGoOutOnePerPassInOrder) {
  auto sim = Device(At(10));
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(10), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return takesRequests(c.state()); }));
  c.sendControl(2);
  c.sendAuto();
  c.setBypass(true);
  ASSERT_TRUE(WaitUntil([&] { return Received(*sim, Control(ControlValue::BypassOn)); }));
  const auto frames = sim->received();
  size_t i = 0;
  while (frames[i] != Control(2))
    ++i;
  ASSERT_LE(i + 2, frames.size() - 1);
  EXPECT_EQ(frames[i + 1], Control(ControlValue::Auto));
  EXPECT_EQ(frames[i + 2], Control(ControlValue::BypassOn));
  // The reply to a request is handled like a poll reply: the device's new state shows.
  ASSERT_TRUE(WaitUntil([&] { return (c.status().flags & 0x8B) == 0x8A; }));
  EXPECT_TRUE(c.status().bypass);
  c.stop();
}

TEST_F(ConnectionTest, RequestsStillQueuedAtTheEndAreNeverSent) {
  auto sim = Device(At(11));
  DeviceLink c;
  c.start(At(11), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return takesRequests(c.state()); }));
  sim->setFaults({.replyDelayMs = 300});
  Pump(50);
  for (int v = 1; v <= 5; ++v)
    c.sendControl(uint8_t(v * 16));
  c.stop();
  int sent = 0;
  for (const auto& f : sim->received())
    sent += f.size() == 4;
  EXPECT_LE(sent, 1) << "at most the request of the pass under way goes out";
  // Posting after the end is refused; the sanitizer build checks every copy is freed.
  c.sendControl(1);
}

TEST_F(ConnectionTest, OnlyChangedRepliesRaiseStatus) {
  auto sim = Device(At(12));
  sim->update([](DevSimState& s) { s.flags = 1; });
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(12), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == 1; }));
  const int before = sim->repliesSent();
  sim->update([](DevSimState& s) { s.statusB1 = 0x77; });  // byte 1 takes no part
  ASSERT_TRUE(WaitUntil([&] { return sim->repliesSent() > before + 50; }));
  Pump(50);
  EXPECT_EQ(log.Count("status"), 1);

  sim->update([](DevSimState& s) { s.flags = 0x42; });
  ASSERT_TRUE(WaitUntil([&] { return log.Has("status 66"); }));
  sim->update([](DevSimState& s) { s.signal1 = 0; });  // flags unchanged
  ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == 3; }));
  EXPECT_EQ(log.Events.back(), "status 66");
  EXPECT_FALSE(c.status().signal1);
  sim->update([](DevSimState& s) { s.flags = 0; });
  ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == 4; }));
  EXPECT_EQ(log.Events.back(), "status 0");
  c.stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Count("done") == 1; }));

  // A new run starts linking and with its first status again, even for the very
  // same reply.
  log.Events.clear();
  c.start(At(12), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == 1; }));
  EXPECT_EQ(log.Events, (std::vector<std::string>{"connect 1", "status 0 first"}));
  c.stop();
}

TEST_F(ConnectionTest, StartIsRefusedWhileRunningAndRestartsAnyNumberOfTimes) {
  auto sim = Device(At(13));
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(At(13), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == 1; }));
  c.start(At(99), 10002, 7);
  EXPECT_EQ(c.address(), At(13));
  EXPECT_EQ(c.port(), 10001);
  EXPECT_EQ(c.status().type, 125);
  for (int run = 0; run < 5; ++run) {
    c.stop();
    c.start(At(13), 10001, 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("status") == run + 2; }));
  }
  c.stop();
  ASSERT_TRUE(WaitUntil([&] { return log.Count("done") == 6; }));
  EXPECT_EQ(sim->accepted(), 6);
}

TEST_F(ConnectionTest, DestroyStopsARunningConnection) {
  auto sim = Device(At(14));
  {
    DeviceLink c;
    c.start(At(14), 10001, 1);
    ASSERT_TRUE(WaitUntil([&] { return takesRequests(c.state()); }));
  }
  EXPECT_TRUE(WaitUntil([&] { return Received(*sim, Bye); }));
  Pump(50);  // the run's last notices are dropped, not dispatched to a freed object
}

TEST(RateTest, RoundsHalvesToEven) {
  const struct {
    uint32_t replies, elapsed;
    int32_t rate;
  } cases[] = {{51, 500, 102},        {50, 500, 100},    {5, 2000, 2}, {3, 2000, 2},
               {7, 2000, 4},          {1, 500, 2},       {1, 3000, 0}, {2, 1333, 2},
               {100000, 500, 200000}, {1, 0xFFFFFFFF, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(rateOf(c.replies, c.elapsed), c.rate) << c.replies << "/" << c.elapsed;
}

// The rate follows how soon the device answers, and every exchange keeps its three
// 1 ms pauses, also the one the loop sleeps together with the pause before the next
// request. A loaded machine only lowers the rate.
TEST_F(ConnectionTest, RateFollowsTheDeviceAndEveryExchangeKeepsThreePauses) {
  const struct {
    QString address;
    uint32_t replyDelayMs;
    int minRate, maxRate;
  } cases[] = {
      // Each exchange takes 10 ms plus the pauses.
      {At(17), 10, 11, 102},
      // The pause correction never makes pauses shorter than three quarters of their
      // length, so even a device that answers at once is polled at most
      // 1000 / 2.25 = 444 times a second; one pause fewer would give about 500.
      {At(18), 0, 1, 444},
  };
  for (const auto& k : cases) {
    auto sim = Device(k.address);
    sim->setFaults({.replyDelayMs = k.replyDelayMs});
    DeviceLink c;
    LinkEvents log;
    log.Attach(c);
    c.start(k.address, 10001, 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Rates.size() >= 4; })) << qPrintable(k.address);
    c.stop();
    for (int rate : log.Rates) {
      EXPECT_GE(rate, k.minRate) << qPrintable(k.address);
      EXPECT_LE(rate, k.maxRate) << qPrintable(k.address);
    }
  }
}

}  // namespace
