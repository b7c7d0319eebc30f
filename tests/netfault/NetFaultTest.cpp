// The panel window and a simulated device on two hosts of their own (network
// namespaces joined by a wire that loses or delays packets), for the faults that
// only a real network shows: a device that vanishes without a word and comes back,
// a link that loses 30 % of its packets, and one that takes 200 ms each way. The
// row must empty within the reply limit and a tick once the device is gone, show
// the device again once it can be reached, never show a device it is not connected
// to for longer than a moment, and never hold the window up for longer than a
// Stop may. Needs root; skipped elsewhere.
#include "PanelTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "panel/window/BevelPanel.h"
#include "tools/devsim/DevSim.h"
#include "panel/rows/NameEdit.h"
#include "NetLab.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int LabRow = 0;  // the row the tests use
// Generous bounds for a loaded machine. The rules: a reply read gives up after
// 2000 ms, a connect after 2000 ms, supervision ticks every 1000 ms, and a Stop
// holds the window up for at most about 4 s.
constexpr auto EmptiesWithin = 6s;
constexpr auto FoundAgainWithin = 10s;
constexpr auto LongestBlockAllowed = 5s;
constexpr auto StaleRowAllowed = 1s;

const std::vector<uint8_t> ByeRequest = {0x02, 0x99, 0x67};

class NetFaultTest : public PanelFixture {
protected:
  void SetUp() override {
    Lab = std::make_unique<NetLab>();
    std::string whyNot;
    if (!Lab->Make(whyNot))
      GTEST_SKIP() << "no network namespaces for the test hosts here: " << whyNot;
    Sim = std::make_unique<DevSim>(NetLab::DeviceAddress);
    Sim->update([](DevSimState& s) { s.name = "Far unit"; });
    bool started = false;
    ASSERT_TRUE(Lab->RunOnDeviceSide([&] { started = Sim->start(); }));
    ASSERT_TRUE(started) << std::strerror(errno);
    ASSERT_TRUE(Lab->EnterPanelSide());
    PanelFixture::SetUp();
  }
  void TearDown() override {
    PanelFixture::TearDown();  // the window and its workers end first
    if (Sim)
      Sim->stop();
    Lab.reset();
  }

  void LinkRow() {
    Window->row(LabRow).addressEdit()->setText(QString::fromLatin1(NetLab::DeviceAddress));
    Window->row(LabRow).linkBox()->setChecked(true);
  }
  void Rename(const char* name) {
    Sim->update([name](DevSimState& s) {
      s.name = name;
      s.flags = 2;
    });
  }

  bool Shows(const char* name) const {
    return Window->row(LabRow).nameEdit()->text() == QString::fromUtf8(name) &&
           Window->row(LabRow).typeCell()->caption() == QStringLiteral("KVR-125");
  }
  bool IsEmpty() const {
    return Window->row(LabRow).typeCell()->caption().isEmpty() &&
           Window->row(LabRow).nameEdit()->text().isEmpty() &&
           !Window->row(LabRow).channel1Button()->isEnabled();
  }

  // Runs the event loop until the condition holds or the limit passes, looking at
  // the row after every step and keeping the longest time that one step took.
  bool Watch(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      LookAtRow();
      if (condition())
        return true;
      if (Clock::now() > end)
        return false;
      const auto before = Clock::now();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      LongestBlock = std::max(LongestBlock, Clock::now() - before);
      std::this_thread::sleep_for(2ms);
    }
  }
  void Hold(std::chrono::milliseconds time) {
    Watch([] { return false; }, time);
  }

  void LookAtRow() {
    const auto now = Clock::now();
    // A row that shows a device the panel is no longer connected to: allowed only
    // for the moment between a worker's end and the handling of its end event.
    if (!IsEmpty() && !takesRequests(Window->row(LabRow).link().state())) {
      if (StaleSince == Clock::time_point{})
        StaleSince = now;
      LongestStale = std::max(LongestStale, now - StaleSince);
    } else {
      StaleSince = {};
    }
    if (MustStayEmpty && !IsEmpty())
      EmptyRowShowed = true;
    if (MustStayShown && IsEmpty())
      ShownRowEmptied = true;
  }

  int* CountTicks() {
    auto* count = new int(0);
    Counters.emplace_back(count);
    QObject::connect(Window->supervisor().timer(), &QTimer::timeout, Window.get(),
                     [count] { ++*count; });
    return count;
  }

  void ExpectWindowNeverHeldUp() {
    EXPECT_LT(LongestBlock, LongestBlockAllowed)
        << std::chrono::duration_cast<std::chrono::milliseconds>(LongestBlock).count() << " ms";
    EXPECT_LT(LongestStale, StaleRowAllowed)
        << std::chrono::duration_cast<std::chrono::milliseconds>(LongestStale).count() << " ms";
  }

  std::unique_ptr<NetLab> Lab;
  std::unique_ptr<DevSim> Sim;
  Clock::duration LongestBlock{};
  Clock::duration LongestStale{};
  Clock::time_point StaleSince{};
  bool MustStayEmpty = false, EmptyRowShowed = false;
  bool MustStayShown = false, ShownRowEmptied = false;
  std::vector<std::unique_ptr<int>> Counters;
};

TEST_F(NetFaultTest, DeviceThatVanishesEmptiesTheRowAndIsFoundAgain) {
  MainWindow& f = MakeWindow();
  int* ticks = CountTicks();
  LinkRow();
  ASSERT_TRUE(Watch([&] { return Shows("Far unit"); }, 20s));

  // Every packet is lost from now on: no reset, no error, just silence.
  Lab->wire().SetLossPercent(100);
  auto began = Clock::now();
  ASSERT_TRUE(Watch([&] { return IsEmpty(); }, 15s));
  EXPECT_LT(Clock::now() - began, EmptiesWithin);
  EXPECT_EQ(f.row(LabRow).link().runEnd(), RunEnd::NoReply);

  // Supervision keeps trying, one attempt at a time, and the row stays empty.
  MustStayEmpty = true;
  Rename("Back again");
  *ticks = 0;
  ASSERT_TRUE(Watch([&] { return *ticks >= 4; }, 30s));
  EXPECT_FALSE(EmptyRowShowed);
  EXPECT_GT(Lab->wire().Dropped(), 0u);

  // Cleared while an attempt waits for an answer to its connect: the attempt ends
  // without holding the window up.
  ASSERT_TRUE(
      Watch([&] { return f.row(LabRow).link().state() != DeviceLink::State::Unconnected; }, 10s));
  f.row(LabRow).linkBox()->setChecked(false);
  ASSERT_TRUE(
      Watch([&] { return f.row(LabRow).link().state() == DeviceLink::State::Unconnected; }, 10s));
  f.row(LabRow).linkBox()->setChecked(true);

  // The device is reachable again: it shows up as it is now.
  MustStayEmpty = false;
  Lab->wire().SetLossPercent(0);
  began = Clock::now();
  ASSERT_TRUE(Watch([&] { return Shows("Back again"); }, 20s));
  EXPECT_LT(Clock::now() - began, FoundAgainWithin);
  ExpectWindowNeverHeldUp();
}

TEST_F(NetFaultTest, ThirtyPercentLossStillBringsTheDeviceThrough) {
  MainWindow& f = MakeWindow();
  LinkRow();
  ASSERT_TRUE(Watch([&] { return Shows("Far unit"); }, 20s));

  // A lossy link: exchanges are slowed by retransmissions and some fail; the row
  // may empty and come back, but the device's news gets through.
  Lab->wire().SetLossPercent(30);
  Rename("Lossy");
  ASSERT_TRUE(Watch([&] { return Shows("Lossy"); }, 40s));
  Hold(8s);

  // Loss over: the row shows the device and keeps it. An exchange under way when
  // the loss ended may still run out of time (a retransmission backed off past the
  // reply limit), so that settles first.
  Lab->wire().SetLossPercent(0);
  Hold(4s);
  ASSERT_TRUE(Watch([&] { return Shows("Lossy"); }, 20s));
  MustStayShown = true;
  Hold(3s);
  EXPECT_FALSE(ShownRowEmptied);
  MustStayShown = false;

  f.row(LabRow).linkBox()->setChecked(false);
  ASSERT_TRUE(Watch(
      [&] { return f.row(LabRow).link().state() == DeviceLink::State::Unconnected && IsEmpty(); },
      15s));
  ExpectWindowNeverHeldUp();
}

TEST_F(NetFaultTest, DelayOf200msKeepsTheRowAndStopStaysPrompt) {
  MainWindow& f = MakeWindow();
  LinkRow();
  ASSERT_TRUE(Watch([&] { return Shows("Far unit"); }, 20s));

  // 200 ms each way: a round trip of 400 ms is well inside the 2 s reply limit.
  Lab->wire().SetDelayMs(200);
  Rename("Slow");
  ASSERT_TRUE(Watch([&] { return Shows("Slow"); }, 10s));
  MustStayShown = true;
  Hold(5s);
  EXPECT_FALSE(ShownRowEmptied) << "a slow link was taken for a lost one";
  MustStayShown = false;

  // Clearing the box stops the worker in the middle of a slow exchange; it says
  // goodbye, and the goodbye arrives late but arrives.
  Sim->clearReceived();
  f.row(LabRow).linkBox()->setChecked(false);
  ASSERT_TRUE(Watch(
      [&] { return f.row(LabRow).link().state() == DeviceLink::State::Unconnected && IsEmpty(); },
      15s));
  ASSERT_TRUE(Watch(
      [&] {
        const auto got = Sim->received();
        return !got.empty() && got.back() == ByeRequest;
      },
      10s));
  ExpectWindowNeverHeldUp();

  // Ticked again, still slow: the row comes back.
  f.row(LabRow).linkBox()->setChecked(true);
  ASSERT_TRUE(Watch([&] { return Shows("Slow"); }, 15s));
}

}  // namespace
