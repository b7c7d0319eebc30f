// Why a run ended or a link could not be opened, as the link reports it with its
// end notice: one case per fault of the simulated device, plus a device that is
// not there, an address that is no address and a stop by the owner.
// Addresses .1 to .29 of the link failure block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "tools/devsim/DevSim.h"
#include "DeviceTestSupport.h"
#include "device/LinkFailure.h"
#include "tests/support/Loopback.h"

namespace {

// Each parameterised case starts a link against a healthy simulated device, switches one fault on
// once the first status has arrived, and compares the failure recorded when the link goes to
// Unconnected with the expected error and its wording. A second test covers runs that never open,
// then a run ended by the link's own stop(). Both rely on the event loop being pumped while they
// wait, as the link's notices are handed over there.
struct RunEndCase {
  std::string name;
  std::string address;
  DevSimFaults faults;
  // Checked as well as the words, since BadChecksum and WrongLength share one wording and only
  // this value tells them apart.
  ExchangeError step;
  const char* words;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// a dump of raw bytes.
std::ostream& operator<<(std::ostream& out, const RunEndCase& c) { return out << c.name; }

class LinkFailureTest : public ::testing::TestWithParam<RunEndCase> {};

// A healthy run meets the fault and ends; the end notice says why.
TEST_P(LinkFailureTest, RunEndCarriesTheReason) {
  const RunEndCase& k = GetParam();
  EnsureApp();
  const std::string& address = k.address;
  DevSim sim(address);
  DevSimState state;
  state.name = "Healthy";
  sim.setState(state);
  ASSERT_TRUE(sim.start()) << std::strerror(errno);
  DeviceLink link;
  LinkEvents events;
  events.Attach(link);
  ExchangeFailure atEnd;
  QObject::connect(&link, &DeviceLink::stateChanged, [&](DeviceLink::State, DeviceLink::State to) {
    if (to == DeviceLink::State::Unconnected)
      atEnd = link.failure();
  });

  link.start(QString::fromStdString(address), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status") == 1; }));
  sim.setFaults(k.faults);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("done") == 1; }));
  EXPECT_EQ(int(atEnd.error), int(k.step)) << describeFailure(atEnd).toStdString();
  EXPECT_EQ(describeFailure(atEnd).toStdString(), k.words);
  sim.stop();
}

// Ends the link after the given number of reply bytes: 0 cuts it before the reply begins, 40
// partway through. With or without a reset, the cases below expect Closed.
DevSimFaults CloseAfter(int bytes, bool reset) {
  DevSimFaults f;
  f.closeAfterBytes = bytes;
  f.resetLinks = reset;
  return f;
}

// Case names become part of the test names, so they must be unique and hold only letters, digits
// or underscores. Each case has its own address.
INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFailureTest,
    ::testing::Values(
        RunEndCase{"Silent",
                   loopback(LoopbackBlock::LinkFailure, 1),
                   {.silent = true},
                   ExchangeError::NoReply,
                   "no valid reply in time"},
        RunEndCase{"ClosedBeforeReply", loopback(LoopbackBlock::LinkFailure, 2),
                   CloseAfter(0, false), ExchangeError::Closed, "closed by the device"},
        RunEndCase{"ClosedMidReply", loopback(LoopbackBlock::LinkFailure, 3), CloseAfter(40, false),
                   ExchangeError::Closed, "closed by the device"},
        RunEndCase{"ResetMidReply", loopback(LoopbackBlock::LinkFailure, 4), CloseAfter(40, true),
                   ExchangeError::Closed, "closed by the device"},
        RunEndCase{"BadChecksum",
                   loopback(LoopbackBlock::LinkFailure, 5),
                   {.badChecksum = true},
                   ExchangeError::BadChecksum,
                   "bad checksum or length"},
        RunEndCase{"ShortLength",
                   loopback(LoopbackBlock::LinkFailure, 6),
                   {.lengthByte = 91},
                   ExchangeError::WrongLength,
                   "bad checksum or length"},
        RunEndCase{"ZeroLength",
                   loopback(LoopbackBlock::LinkFailure, 7),
                   {.lengthByte = 0},
                   ExchangeError::WrongLength,
                   "bad checksum or length"}),
    [](const auto& info) { return info.param.name; });

TEST(LinkOpenFailure, ConnectFailuresAndStopSayWhy) {
  EnsureApp();
  struct OpenCase {
    std::string address;
    ExchangeError step;
    const char* words;
  };
  // Nothing listens on .20; 127.0.14.300 is no address.
  for (const OpenCase& k :
       {OpenCase{loopback(LoopbackBlock::LinkFailure, 20), ExchangeError::Refused, "refused"},
        OpenCase{"127.0.14.300", ExchangeError::ConnectError, "invalid address"}}) {
    SCOPED_TRACE(k.address);
    DeviceLink link;
    LinkEvents events;
    events.Attach(link);
    ExchangeFailure atEnd;
    QObject::connect(&link, &DeviceLink::stateChanged,
                     [&](DeviceLink::State, DeviceLink::State to) {
                       if (to == DeviceLink::State::Unconnected)
                         atEnd = link.failure();
                     });
    link.start(QString::fromStdString(k.address), 10001, 1);
    ASSERT_TRUE(WaitUntil([&] { return events.Has("connect 0"); }));
    EXPECT_EQ(int(atEnd.error), int(k.step));
    EXPECT_EQ(describeFailure(atEnd).toStdString(), k.words);
  }

  // The owner's stop ends a connected run: no fault of the device.
  const std::string address = loopback(LoopbackBlock::LinkFailure, 21);
  DevSim sim(address);
  ASSERT_TRUE(sim.start()) << std::strerror(errno);
  DeviceLink link;
  LinkEvents events;
  events.Attach(link);
  link.start(QString::fromStdString(address), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status") == 1; }));
  link.stop();
  ASSERT_TRUE(WaitUntil([&] { return events.Count("done") == 1; }));
  EXPECT_EQ(int(link.failure().error), int(ExchangeError::Stopped));
  EXPECT_EQ(describeFailure(link.failure()), QStringLiteral("stopped by the panel"));
  sim.stop();
}

}  // namespace
