// Connection supervision and the sound alarm against simulated devices on
// loopback: ticking a row connects it, a lost device empties its row and comes
// back, clearing the box ends the connection, bad addresses and silent devices
// never get two attempts at once, and the alarm sounds once per tick.
#include "tests/support/Loopback.h"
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
#include "model/RowDisplay.h"
#include "panel/rows/Shape.h"
#include "tests/support/Utf8.h"

namespace {

// An address of the panel tests' block.
QString At(int host) { return QString::fromStdString(loopback(LoopbackBlock::Panel, host)); }

// Drives a real window against simulated devices and watches the rows, the link objects and the
// devices' own counts of connections. A test sets a device's state or faults, links a row to its
// address, and polls with WaitUntil until the window shows the result. To prove that something
// does not happen, the tests count ticks of the window's supervision or alarm timer and check
// after several of them. The recorded Tones are compared with such a count in the same way.
const std::vector<uint8_t> ByeRequest = {0x02, 0x99, 0x67};

class SupervisionTest : public PanelFixture {
protected:
  // Counts the ticks of a timer; the window's own handler runs first at each tick.
  int* CountTicks(QTimer* timer) {
    auto* count = new int(0);
    // Each counter lives on the heap, so the pointer held by the lambda and the caller stays valid
    // when the vector grows.
    Counters.emplace_back(count);
    // The window is the context object: it must exist before this call, and its destruction
    // removes the connection.
    QObject::connect(timer, &QTimer::timeout, Window.get(), [count] { ++*count; });
    return count;
  }

  std::unique_ptr<DevSim> Device(const QString& address, uint8_t type, uint8_t flags,
                                 const char* name = "") {
    DevSimState state;
    state.devType = type;
    state.flags = flags;
    state.name = name;
    return StartDevSim(address.toStdString(), state);
  }

  bool Shows(int r, const char* label) const {
    return Window->row(r).typeCell()->caption() == utf8(label);
  }
  // A row counts as empty when its caption is gone and its first channel button is disabled; a
  // caption cleared on its own is not enough.
  bool IsEmpty(int r) const {
    return Window->row(r).typeCell()->caption().isEmpty() &&
           !Window->row(r).channel1Button()->isEnabled();
  }

  std::vector<std::unique_ptr<int>> Counters;
};

TEST_F(SupervisionTest, TickedRowConnectsShowsItsDeviceAndComesBackAfterALoss) {
  auto sim = Device(At(10), 127, 0x02, "Unit 10");
  MainWindow& f = MakeWindow();
  Link(4, " \t" + At(10) + "  ");

  ASSERT_TRUE(WaitUntil([&] { return Shows(4, "KVN-127"); }));
  EXPECT_EQ(f.row(4).link().address(), At(10));
  EXPECT_EQ(f.row(4).link().port(), 10001);
  // The link gets the trimmed address, while the text the user typed stays as it was, blanks and
  // tab included.
  EXPECT_EQ(f.row(4).addressEdit()->text(), " \t" + At(10) + "  ");
  EXPECT_EQ(f.row(4).nameEdit()->text(), QStringLiteral("Unit 10"));
  EXPECT_TRUE(f.row(4).channel1Button()->isEnabled());
  EXPECT_TRUE(f.row(4).channel2Button()->isEnabled());
  EXPECT_EQ(f.row(4).modeButton()->text(), utf8("Авто"));
  EXPECT_EQ(f.row(4).channel2Button()->palette().color(QPalette::Button), IndicatorColor::Lime);

  // From 0x02 to 0x11: bit 0x10 turns the fan indicator red, and the lit channel button moves from
  // the second to the first.
  sim->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(WaitUntil([&] { return f.row(4).fan()->fillColor() == IndicatorColor::Red; }));
  EXPECT_EQ(f.row(4).channel1Button()->palette().color(QPalette::Button), IndicatorColor::Lime);

  DevSimFaults refuse;
  refuse.refuseConnections = true;
  // Refusal is set before the links are dropped; otherwise the row could reconnect before its
  // empty state is seen.
  sim->setFaults(refuse);
  sim->dropLinks();
  ASSERT_TRUE(WaitUntil([&] { return IsEmpty(4); }));
  EXPECT_EQ(f.row(4).fan()->fillColor(), buttonFace(f));
  EXPECT_TRUE(f.row(4).linkBox()->isChecked());

  sim->setFaults(DevSimFaults{});
  ASSERT_TRUE(WaitUntil([&] { return Shows(4, "KVN-127"); }));
  // One connection before the loss and one after the refusal ended; a higher count would mean a
  // needless extra connection.
  EXPECT_EQ(sim->accepted(), 2);
  sim->stop();
}

TEST_F(SupervisionTest, ClearingTheBoxEndsTheConnectionForGood) {
  auto sim = Device(At(11), 125, 0x01);
  MainWindow& f = MakeWindow();
  Link(0, At(11));
  ASSERT_TRUE(WaitUntil([&] { return Shows(0, "KVR-125"); }));

  f.row(0).linkBox()->setChecked(false);
  ASSERT_TRUE(WaitUntil(
      [&] { return f.row(0).link().state() == DeviceLink::State::Unconnected && IsEmpty(0); }));
  // The row can be empty before the device has read the last frame and closed its side, so the
  // device is waited for separately.
  ASSERT_TRUE(WaitUntil([&] {
    const auto got = sim->received();
    return !got.empty() && got.back() == ByeRequest && sim->openLinks() == 0;
  }));

  // Counting starts after the connection has ended, so two ticks give supervision the chance to
  // reconnect wrongly; accepted() must still be 1.
  int* ticks = CountTicks(f.supervisor().timer());
  ASSERT_TRUE(WaitUntil([&] { return *ticks >= 2; }));
  EXPECT_EQ(sim->accepted(), 1);
  EXPECT_TRUE(IsEmpty(0));
  sim->stop();
}

// The device accepts connections but does not answer. Reaching three accepted connections requires
// earlier attempts to be given up, hence the longer limit of 30000.
TEST_F(SupervisionTest, ASilentDeviceIsNeverAttemptedTwiceAtOnce) {
  auto sim = Device(At(12), 125, 0x01);
  DevSimFaults silent;
  silent.silent = true;
  sim->setFaults(silent);
  MainWindow& f = MakeWindow();
  Link(7, At(12));

  int mostOpen = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Sampled at every poll, because an overlap of two attempts could be gone by the end of
        // the wait.
        mostOpen = std::max(mostOpen, sim->openLinks());
        EXPECT_TRUE(IsEmpty(7));
        return sim->accepted() >= 3;
      },
      30000));
  // Exactly 1 also proves that an open attempt was seen at all; 0 would mean the sampling missed
  // them.
  EXPECT_EQ(mostOpen, 1);
  EXPECT_TRUE(f.row(7).linkBox()->isChecked());
  sim->stop();
}

TEST_F(SupervisionTest, UnusableAddressesLeaveTheirRowsEmpty) {
  MainWindow& f = MakeWindow();
  // No text, text that is no address, an octet above 255, and a well-formed address without a
  // listener.
  const QString addresses[] = {QString(), QStringLiteral("not an address"),
                               QStringLiteral("  127.0.4.300 "), At(13)};  // nothing listens there
  for (int r = 0; r < 4; ++r)
    Link(r, addresses[r]);
  int* ticks = CountTicks(f.supervisor().timer());
  ASSERT_TRUE(WaitUntil([&] { return *ticks >= 3; }));
  for (int r = 0; r < 4; ++r) {
    EXPECT_TRUE(IsEmpty(r)) << r;
    EXPECT_EQ(f.row(r).link().address(), trimLow(addresses[r])) << r;
    EXPECT_TRUE(f.row(r).linkBox()->isChecked());
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(SupervisionTest, AlarmSoundsOncePerTickWhileAConnectedDeviceAlarms) {
  auto fan = Device(At(30), 21, 0x11);  // shows no fan indicator, still alarms
  auto other = Device(At(31), 125, 0x01);
  MainWindow& f = MakeWindow();
  f.soundOption()->setChecked(true);
  Link(2, At(30));
  Link(5, At(31));
  ASSERT_TRUE(WaitUntil([&] { return Shows(2, "DHK-4021") && Shows(5, "KVR-125"); }));
  EXPECT_EQ(f.row(2).fan()->fillColor(), buttonFace(f));
  // Connected after the window's own handler, so the tone of a tick is already recorded when the
  // counter goes up. That makes the two numbers comparable.
  int* ticks = CountTicks(f.alarmTick().timer());

  // Clears both records together, waits for at least n ticks and returns the tones with the ticks
  // really counted. Callers compare against that count, as more than n ticks may pass before the
  // wait ends.
  auto tonesOverTicks = [&](int n) {
    Tones.clear();
    *ticks = 0;
    EXPECT_TRUE(WaitUntil([&] { return *ticks >= n; }));
    return std::make_pair(int(Tones.size()), *ticks);
  };

  {  // One alarming row: a tone at every tick.
    const auto [tones, n] = tonesOverTicks(3);
    EXPECT_EQ(tones, n);
    for (const auto& t : Tones)
      EXPECT_EQ(t, std::make_pair(uint16_t(1000), uint32_t(200)));
  }
  // 0x21 adds bit 0x20 to the former 0x01, which turns the temperature indicator of row 5 red.
  other->update([](DevSimState& s) { s.flags = 0x21; });
  ASSERT_TRUE(
      WaitUntil([&] { return f.row(5).temperature()->fillColor() == IndicatorColor::Red; }));
  {  // Two alarming rows: still one tone per tick.
    const auto [tones, n] = tonesOverTicks(3);
    EXPECT_EQ(tones, n);
  }
  f.soundOption()->setChecked(false);
  EXPECT_EQ(tonesOverTicks(3).first, 0);

  // The option on again, one alarm cleared and the other device lost: silence.
  f.soundOption()->setChecked(true);
  // Two ways for an alarm to end: row 5 reports 0x01 again, while row 2 is lost with 0x11 as its
  // last state, which must not keep sounding.
  other->update([](DevSimState& s) { s.flags = 0x01; });
  DevSimFaults refuse;
  refuse.refuseConnections = true;
  fan->setFaults(refuse);
  fan->dropLinks();
  // Both changes must have reached the window before tones are counted, or a late alarm tick would
  // still sound.
  ASSERT_TRUE(WaitUntil(
      [&] { return IsEmpty(2) && f.row(5).temperature()->fillColor() == IndicatorColor::Lime; }));
  EXPECT_EQ(tonesOverTicks(3).first, 0);
  fan->stop();
  other->stop();
}

}  // namespace
