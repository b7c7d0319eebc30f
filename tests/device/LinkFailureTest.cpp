// Why a run ended or a link could not be opened, as the link reports it with its
// end notice: one case per fault of the simulated device, plus a device that is
// not there, an address that is no address and a stop by the owner.
// Addresses 127.0.14.1..29.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "DevSim.h"
#include "DeviceTestSupport.h"
#include "LinkFailure.h"

namespace {

struct RunEndCase {
  std::string name;
  std::string address;
  DevSimFaults faults;
  ExchangeError step;
  const char* words;
};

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
  QObject::connect(&link, &DeviceLink::stateChanged, [&](DeviceLink::State state) {
    if (state == DeviceLink::State::Unconnected)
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

DevSimFaults CloseAfter(int bytes, bool reset) {
  DevSimFaults f;
  f.closeAfterBytes = bytes;
  f.resetLinks = reset;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFailureTest,
    ::testing::Values(RunEndCase{"Silent",
                                 "127.0.14.1",
                                 {.silent = true},
                                 ExchangeError::NoReply,
                                 "no valid reply in time"},
                      RunEndCase{"ClosedBeforeReply", "127.0.14.2", CloseAfter(0, false),
                                 ExchangeError::Closed, "closed by the device"},
                      RunEndCase{"ClosedMidReply", "127.0.14.3", CloseAfter(40, false),
                                 ExchangeError::Closed, "closed by the device"},
                      RunEndCase{"ResetMidReply", "127.0.14.4", CloseAfter(40, true),
                                 ExchangeError::Closed, "closed by the device"},
                      RunEndCase{"BadChecksum",
                                 "127.0.14.5",
                                 {.badChecksum = true},
                                 ExchangeError::BadChecksum,
                                 "bad checksum or length"},
                      RunEndCase{"ShortLength",
                                 "127.0.14.6",
                                 {.lengthByte = 91},
                                 ExchangeError::WrongLength,
                                 "bad checksum or length"},
                      RunEndCase{"ZeroLength",
                                 "127.0.14.7",
                                 {.lengthByte = 0},
                                 ExchangeError::WrongLength,
                                 "bad checksum or length"}),
    [](const auto& info) { return info.param.name; });

TEST(LinkOpenFailure, ConnectFailuresAndStopSayWhy) {
  EnsureApp();
  struct OpenCase {
    const char* address;
    ExchangeError step;
    const char* words;
  };
  // Nothing listens on 127.0.14.20; 127.0.14.300 is no address.
  for (const OpenCase& k :
       {OpenCase{"127.0.14.20", ExchangeError::Refused, "refused"},
        OpenCase{"127.0.14.300", ExchangeError::ConnectError, "invalid address"}}) {
    SCOPED_TRACE(k.address);
    DeviceLink link;
    LinkEvents events;
    events.Attach(link);
    ExchangeFailure atEnd;
    QObject::connect(&link, &DeviceLink::stateChanged, [&](DeviceLink::State state) {
      if (state == DeviceLink::State::Unconnected)
        atEnd = link.failure();
    });
    link.start(QString::fromLatin1(k.address), 10001, 1);
    ASSERT_TRUE(WaitUntil([&] { return events.Has("connect 0"); }));
    EXPECT_EQ(int(atEnd.error), int(k.step));
    EXPECT_EQ(describeFailure(atEnd).toStdString(), k.words);
  }

  // The owner's stop ends a connected run: no fault of the device.
  DevSim sim("127.0.14.21");
  ASSERT_TRUE(sim.start()) << std::strerror(errno);
  DeviceLink link;
  LinkEvents events;
  events.Attach(link);
  link.start(QStringLiteral("127.0.14.21"), 10001, 1);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status") == 1; }));
  link.stop();
  ASSERT_TRUE(WaitUntil([&] { return events.Count("done") == 1; }));
  EXPECT_EQ(int(link.failure().error), int(ExchangeError::Stopped));
  EXPECT_EQ(describeFailure(link.failure()), QStringLiteral("stopped by the panel"));
  sim.stop();
}

}  // namespace
