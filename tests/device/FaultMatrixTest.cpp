// One device link against a simulated device in each fault mode, one case
// per row of the table: a healthy run that meets the fault ends with the right exit
// code and decodes nothing the device sent wrongly, a new run into the fault ends
// within the reply limit, Stop in the middle of the fault returns within its bound,
// and once the device is healthy again the next run connects. Addresses 127.0.7.x.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "tests/support/FaultCases.h"
#include "tools/devsim/DevSim.h"
#include "DeviceTestSupport.h"
#include "tests/support/Loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous bounds for a loaded machine. The rules: a reply read gives up after
// 2000 ms; Stop blocks at most about 4 s (two sends of 2000 ms), and while the
// worker waits for a reply it gives up at once.
constexpr auto RunEndsWithin = 8s;
constexpr auto StopBound = 5s;
constexpr auto StopInAWait = 1500ms;

class FaultMatrixTest : public ::testing::TestWithParam<FaultCase> {
protected:
  void SetUp() override {
    EnsureApp();
    Sim = std::make_unique<DevSim>(GetParam().Address);
    DevSimState state;
    state.name = "Healthy";
    Sim->setState(state);
    ASSERT_TRUE(Sim->start()) << std::strerror(errno);
    Conn = std::make_unique<DeviceLink>();
    Log.Attach(*Conn);
  }
  void TearDown() override {
    Conn.reset();
    Sim->stop();
  }

  void Start() { Conn->start(QString::fromStdString(GetParam().Address), 10001, 1); }

  // The state a refused reply would carry: it must never reach the fields.
  void TurnFaultOn() {
    Sim->setFaults(GetParam().Faults);
    Sim->update([](DevSimState& s) {
      s.name = "Refused";
      s.devType = 99;
      s.flags = 0x32;
    });
    if (GetParam().Refuses)
      Sim->dropLinks();
  }

  // Events since the last call.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> taken;
    taken.swap(Log.Events);
    return taken;
  }

  std::unique_ptr<DevSim> Sim;
  std::unique_ptr<DeviceLink> Conn;
  LinkEvents Log;
};

TEST_P(FaultMatrixTest, EndsRefusesStopsAndRecovers) {
  const FaultCase& k = GetParam();

  // A healthy run meets the fault: it ends by itself, with nothing decoded.
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Log.Count("status") == 1; }));
  ASSERT_EQ(Conn->status().name, QStringLiteral("Healthy"));
  TakeEvents();
  TurnFaultOn();
  ASSERT_TRUE(WaitUntil([&] { return Log.Count("done") == 1; }, 10000));
  EXPECT_EQ(Conn->state(), DeviceLink::State::Unconnected);
  // A dropped link (the device that then refuses) ends the read, like any other loss.
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"done no reply"});
  EXPECT_EQ(Conn->runEnd(), RunEnd::NoReply);
  EXPECT_EQ(Conn->status().name, QStringLiteral("Healthy"));
  EXPECT_EQ(Conn->status().type, 125);
  EXPECT_EQ(Conn->status().flags, 1);

  // A new run straight into the fault ends within the reply limit.
  const int acceptedBefore = Sim->accepted();
  auto began = Clock::now();
  Start();
  ASSERT_TRUE(WaitUntil([&] { return !Log.Events.empty(); }, 10000));
  EXPECT_EQ(Conn->state(), DeviceLink::State::Unconnected);
  EXPECT_LT(Clock::now() - began, RunEndsWithin);
  Pump(50);
  if (k.Refuses) {
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"connect 0"});
    EXPECT_EQ(int(Conn->failure().error), int(ExchangeError::Refused));
  } else {
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"done no reply"});
    EXPECT_EQ(Conn->runEnd(), RunEnd::NoReply);
  }
  EXPECT_EQ(Conn->status().type, 0);  // Start cleared the fields; nothing refilled them

  // Stop while the worker is in the fault: in the reply wait where it lingers,
  // wherever it happens to be otherwise (a stop while connecting gives "connect 0").
  Start();
  if (k.Lingers) {
    ASSERT_TRUE(WaitUntil(
        [&] { return takesRequests(Conn->state()) && Sim->accepted() > acceptedBefore + 1; }));
  }
  began = Clock::now();
  Conn->stop();
  const auto stopTook = Clock::now() - began;
  EXPECT_LT(stopTook, StopBound);
  if (k.Lingers) {
    EXPECT_LT(stopTook, StopInAWait) << "a reply wait gives up at once";
  }
  ASSERT_TRUE(WaitUntil([&] { return !Log.Events.empty(); }));
  EXPECT_EQ(Conn->state(), DeviceLink::State::Unconnected);
  Pump(50);
  const std::vector<std::string> stopped = TakeEvents();
  if (k.Lingers) {
    EXPECT_EQ(stopped, std::vector<std::string>{"done no reply"});
    EXPECT_EQ(Conn->runEnd(), RunEnd::NoReply);
  } else {
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0] == "connect 0" || (!k.Refuses && stopped[0] == "done no reply"))
        << stopped[0];
  }

  // Healthy again: the next run connects and shows the device as it is now.
  Sim->update([](DevSimState& s) {
    s.name = "Healed";
    s.devType = 125;
    s.flags = 2;
  });
  Sim->setFaults({});
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Log.Count("status") == 1; }));
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"connect 1", "status 2 first"}));
  EXPECT_EQ(Conn->status().name, QStringLiteral("Healed"));
  EXPECT_EQ(Conn->status().flags, 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(FaultCases(1)),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return info.param.Name;
                         });

// A send that fails ends the run with SendFailed: the device resets the link right after
// its first reply, and the long pause before the next exchange lets the reset
// arrive before that request goes out.
TEST(FaultMatrixSend, ResetBetweenExchangesEndsWithSendFailed) {
  EnsureApp();
  const std::string address = loopback(LoopbackBlock::Faults, 40);
  DevSim sim(address);
  DevSimFaults faults;
  faults.closeAfterReplies = 1;
  faults.resetLinks = true;
  sim.setFaults(faults);
  ASSERT_TRUE(sim.start());
  DeviceLink c;
  LinkEvents log;
  log.Attach(c);
  c.start(QString::fromStdString(address), 10001, 500);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("done") == 1; }));
  EXPECT_EQ(log.Events,
            (std::vector<std::string>{"connect 1", "status 1 first", "done send failed"}));
  EXPECT_EQ(c.runEnd(), RunEnd::SendFailed);
}

}  // namespace
