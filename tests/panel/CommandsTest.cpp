// Operator commands and group following, checked on the wire at simulated devices:
// which rows a channel button reaches, what the mode button sends per type, the
// name request on Enter, and the joining and leading rules of the sync group.
#include "tests/support/Loopback.h"
#include "PanelTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <map>

#include "panel/window/BevelPanel.h"
#include "tools/devsim/DevSim.h"
#include "panel/rows/NameEdit.h"
#include "tests/support/DeviceLinkTestPeer.h"
#include "device/RequestQueue.h"

namespace {

struct RowDevice {
  int Row;
  uint8_t Type;
  uint8_t Flags;
};

class CommandsTest : public PanelFixture {
protected:
  // Simulated devices for the given rows on 127.0.4.(100 + 10 * Block + row), all linked, their
  // sync boxes as given, connected and showing their first status. The first call
  // makes the window; later calls add rows to it.
  void Connect(const std::vector<RowDevice>& rows, std::initializer_list<int> synced = {},
               bool feedback = false) {
    if (!Window) {
      MakeWindow();
      Window->supervisor().timer()->stop();  // the test runs the supervision step itself
      Window->feedbackOption()->setChecked(feedback);
    }
    MainWindow& mainWindow = *Window;
    for (int r : synced)
      mainWindow.row(r).syncBox()->setChecked(true);
    for (const auto& d : rows) {
      const std::string address = loopback(LoopbackBlock::Panel, 100 + 10 * Block + d.Row);
      auto sim = std::make_unique<DevSim>(address);
      DevSimState state;
      state.devType = d.Type;
      state.flags = d.Flags;
      sim->setState(state);
      ASSERT_TRUE(sim->start()) << address;
      Sims[d.Row] = std::move(sim);
      mainWindow.row(d.Row).addressEdit()->setText(QString::fromStdString(address));
      mainWindow.row(d.Row).linkBox()->setChecked(true);
    }
    mainWindow.supervisor().superviseLinks();
    for (const auto& d : rows)
      ASSERT_TRUE(WaitUntil([&] {
        return mainWindow.row(d.Row).link().state() == DeviceLink::State::Linked &&
               mainWindow.row(d.Row).channel1Button()->isEnabled();
      })) << d.Row;
  }

  // Control values a row's device has received so far.
  std::vector<int> Controls(int r) const {
    std::vector<int> values;
    for (const auto& f : Sims.at(r)->received())
      if (f.size() == 4 && f[1] == RequestCode::Control)
        values.push_back(f[2]);
    return values;
  }
  std::vector<std::vector<uint8_t>> Names(int r) const {
    std::vector<std::vector<uint8_t>> names;
    for (const auto& f : Sims.at(r)->received())
      if (f.size() == 67 && f[1] == RequestCode::SetName)
        names.push_back(f);
    return names;
  }
  // Lets requests and replies pass: the devices answer polls every few ms, so
  // once every device has answered 20 more polls, any request posted before has gone out.
  void Settle() {
    std::map<int, int> before;
    for (auto& [r, sim] : Sims)
      before[r] = sim->repliesSent();
    ASSERT_TRUE(WaitUntil([&] {
      for (auto& [r, sim] : Sims)
        if (sim->openLinks() > 0 && sim->repliesSent() < before[r] + 20)
          return false;
      return true;
    }));
  }

  std::map<int, std::unique_ptr<DevSim>> Sims;
  int Block = 0;  // each test case its own addresses: cases may run at the same time
};

TEST_F(CommandsTest, ChannelButtonsReachTheRowOrTheWholeSyncGroup) {
  Block = 0;
  Connect({{1, 125, 1}, {3, 125, 1}, {5, 125, 1}, {8, 125, 1}}, {1, 3, 8});
  Window->row(5).channel2Button()->click();  // row 5 is not in the group
  Settle();
  EXPECT_EQ(Controls(5), std::vector<int>{2});
  for (int r : {1, 3, 8})
    EXPECT_TRUE(Controls(r).empty()) << r;

  Window->row(3).channel1Button()->click();  // row 3 is: rows 1, 3 and 8 get it
  Settle();
  for (int r : {1, 3, 8})
    EXPECT_EQ(Controls(r), std::vector<int>{1}) << r;
  EXPECT_EQ(Controls(5), std::vector<int>{2});
}

TEST_F(CommandsTest, ModeButtonTogglesBypassOrAsksForAuto) {
  Block = 1;
  Connect({{2, 109, 1}, {4, 125, 1}});
  // Bypass reads off until the device reports it: two quick presses both switch it on.
  Window->row(2).modeButton()->click();
  Window->row(2).modeButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return Window->row(2).link().status().bypass; }));
  Window->row(2).modeButton()->click();
  Window->row(4).modeButton()->click();
  Window->row(4).modeButton()->click();
  Settle();
  EXPECT_EQ(Controls(2), (std::vector<int>{32, 32, 16}));
  EXPECT_EQ(Controls(4), (std::vector<int>{128, 128}));
  ASSERT_TRUE(WaitUntil([&] {
    return !Window->row(2).link().status().bypass &&
           Window->row(4).link().status().has(StatusFlag::Auto);
  }));
}

TEST_F(CommandsTest, EnterSendsTheNameAsTypedInCodePage1251) {
  Block = 2;
  Connect({{6, 125, 1}});
  NameEdit* edit = Window->row(6).nameEdit();
  edit->setText(QString());
  QTest::keyClick(edit, Qt::Key_Return);
  edit->setText(QString::fromUtf8(" Эфир 2 "));
  QTest::keyRelease(edit, Qt::Key_A);  // any other key sends nothing
  QTest::keyClick(edit, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
  EXPECT_EQ(edit->text(), QString::fromUtf8(" Эфир 2 "));  // the edit keeps its text
  Settle();
  const auto names = Names(6);
  ASSERT_EQ(names.size(), 2u);
  std::vector<uint8_t> empty(67, 0);
  empty[0] = 0x42;
  empty[1] = 0x03;
  empty[66] = 0xFD;
  EXPECT_EQ(names[0], empty);
  const std::string sent(names[1].begin() + 2, names[1].begin() + 10);
  EXPECT_EQ(sent, std::string(" \xDD\xF4\xE8\xF0 2 "));
  EXPECT_EQ(names[1][10], 0);
  // The device takes the name; its next status writes it into the edit.
  ASSERT_TRUE(WaitUntil([&] { return edit->text() == QString::fromUtf8(" Эфир 2 "); }));
  ASSERT_TRUE(WaitUntil(
      [&] { return Window->row(6).link().status().name == QString::fromUtf8(" Эфир 2 "); }));

  // A row without a connection sends nothing and nothing breaks.
  Window->row(7).nameEdit()->setText("x");
  QTest::keyClick(Window->row(7).nameEdit(), Qt::Key_Return);
  Window->groupCommands().onChannelClicked(7, ControlValue::Channel2);
  Window->row(7).sendMode();
}

TEST_F(CommandsTest, JoiningMemberIsPulledToChannel2Only) {
  Block = 3;
  // Rows 1 and 5 show channel 2; then rows 6 (channel 2) and 3 (channel 1) join.
  // Row 6 joins first: until its first status it counts as channel 1, so row 3's
  // move to channel 2 would rightly lead it there too.
  Connect({{1, 125, 2}, {5, 125, 2}}, {1, 3, 5, 6}, true);
  Connect({{6, 125, 2}});
  Connect({{3, 125, 1}});
  Settle();
  EXPECT_TRUE(Controls(6).empty());
  EXPECT_EQ(Controls(3), std::vector<int>{2});
  EXPECT_TRUE(Controls(5).empty());
  ASSERT_TRUE(WaitUntil([&] { return Window->row(3).link().status().channelBits() == 2; }));
}

// The preconditions and leader values are tables in the group-rule tests; here the
// rule on the wire: without feedback nothing follows, with it a member's changed
// channel leads the other members, and a member without a device is left alone.
TEST_F(CommandsTest, FollowingNeedsTheFeedbackOptionThenLeadsOnTheWire) {
  Block = 4;
  Connect({{1, 125, 2}, {3, 125, 1}}, {1, 3, 4}, false);  // row 4 is ticked but has no device
  Settle();
  EXPECT_TRUE(Controls(1).empty());
  EXPECT_TRUE(Controls(3).empty());

  Window->feedbackOption()->setChecked(true);
  Sims.at(1)->update([](DevSimState& s) { s.flags = 0x12; });  // a changed status of row 1
  ASSERT_TRUE(WaitUntil([&] { return Controls(3) == std::vector<int>{2}; }));
  Settle();
  EXPECT_TRUE(Controls(1).empty()) << "the leader's own row never qualifies";
  EXPECT_EQ(Window->row(4).link().status().flags, 1);
  EXPECT_FALSE(takesRequests(Window->row(4).link().state()));
}

TEST_F(CommandsTest, JoiningLetsOtherRowsHandlersRunInside) {
  Block = 7;
  Connect({{1, 125, 2}}, {1, 3}, true);
  Settle();
  // A status for row 8 waits in the queue; row 3 joining (its first status, with
  // row 1 on channel 2) processes it before the handler returns.
  DeviceLinkTestPeer::postStatus(Window->row(8).link(), {.type = 99});
  DeviceLinkTestPeer::status(Window->row(3).link(), MakeReply({.type = 125, .flags = 1}).data());
  EXPECT_EQ(Window->row(8).typeCell()->caption(), QString("GUW-99"));
}

// A device whose signal flaps every 150 ms sends a changed status several times a
// second; the name the operator is typing survives them, caret and all, and goes
// out on Enter. An edit left without Enter shows the device's name again.
TEST_F(CommandsTest, NameBeingTypedSurvivesChangingStatusesAndGoesOutOnEnter) {
  Block = 8;
  Connect({{2, 125, 1}});
  Sims.at(2)->update([](DevSimState& s) { s.name = "Dev"; });
  MainWindow& f = *Window;
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  NameEdit* edit = f.row(2).nameEdit();
  ASSERT_TRUE(WaitUntil([&] { return edit->text() == QStringLiteral("Dev"); }));

  QTimer flap;
  QObject::connect(&flap, &QTimer::timeout,
                   [&] { Sims.at(2)->update([](DevSimState& s) { s.signal1 = !s.signal1; }); });
  flap.start(150);
  QSignalSpy statuses(&f.row(2).link(), &DeviceLink::statusChanged);
  auto waitForStatuses = [&](int n) {
    const int before = statuses.count();
    ASSERT_TRUE(WaitUntil([&] { return statuses.count() >= before + n; }));
  };

  edit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));
  edit->selectAll();
  QTest::keyClicks(edit, "New");
  waitForStatuses(3);
  EXPECT_EQ(edit->text(), QStringLiteral("New"));
  QTest::keyClicks(edit, "Name");
  edit->setCursorPosition(0);  // the caret at the start stays there while statuses come
  waitForStatuses(3);
  EXPECT_EQ(edit->text(), QStringLiteral("NewName"));
  EXPECT_EQ(edit->cursorPosition(), 0);
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(
      WaitUntil([&] { return f.row(2).link().status().name == QStringLiteral("NewName"); }));
  const auto names = Names(2);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(std::string(names[0].begin() + 2, names[0].begin() + 10), std::string("NewName\0", 8));

  // Typed, then left for another control without Enter: the device's name returns.
  QTest::keyClicks(edit, "Lost");
  waitForStatuses(2);
  EXPECT_EQ(edit->text(), QStringLiteral("LostNewName"));
  f.row(2).addressEdit()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return !edit->hasFocus(); }));
  ASSERT_TRUE(WaitUntil([&] { return edit->text() == QStringLiteral("NewName"); }));
  EXPECT_EQ(Names(2).size(), 1u);

  // The name shown again equals the text: selection and caret stay as they are.
  edit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));
  edit->setSelection(1, 3);
  waitForStatuses(2);
  EXPECT_EQ(edit->selectedText(), QStringLiteral("ewN"));
}

}  // namespace
