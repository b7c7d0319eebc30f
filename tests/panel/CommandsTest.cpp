// Operator commands and group following, checked on the wire at simulated devices:
// which rows a channel button reaches, what the mode button sends per type, the
// name request on Enter, and the joining and leading rules of the sync group.
#include "PanelTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <map>

#include "BevelPanel.h"
#include "DevSim.h"
#include "NameEdit.h"
#include "RequestQueue.h"

namespace {

struct TRowDevice {
  int Row;
  uint8_t Type;
  uint8_t Flags;
};

class CommandsTest : public PanelFixture {
protected:
  // Simulated devices for the given rows on 127.0.4.(100 + 10 * Block + row), all linked, their
  // sync boxes as given, connected and showing their first status. The first call
  // makes the window; later calls add rows to it.
  void Connect(const std::vector<TRowDevice>& rows, std::initializer_list<int> synced = {},
               bool feedback = false) {
    if (!Form) {
      MakeForm();
      Form->supervisionTimer()->stop();  // the test runs the supervision step itself
      Form->feedbackOption()->setChecked(feedback);
    }
    MainWindow& form = *Form;
    for (int r : synced) form.row(r).syncBox->setChecked(true);
    for (const auto& d : rows) {
      const std::string address = "127.0.4." + std::to_string(100 + 10 * Block + d.Row);
      auto sim = std::make_unique<TDevSim>(address);
      TDevSimState state;
      state.DevType = d.Type;
      state.Flags = d.Flags;
      sim->SetState(state);
      ASSERT_TRUE(sim->Start()) << address;
      Sims[d.Row] = std::move(sim);
      form.row(d.Row).addressEdit->setText(QString::fromStdString(address));
      form.row(d.Row).linkBox->setChecked(true);
    }
    form.TimerConTimer(form.supervisionTimer());
    for (const auto& d : rows)
      ASSERT_TRUE(WaitUntil([&] {
        return form.row(d.Row).link->FStatusCount >= 1 && form.row(d.Row).channel1Button->isEnabled();
      })) << d.Row;
  }

  // Control values a row's device has received so far.
  std::vector<int> Controls(int r) const {
    std::vector<int> values;
    for (const auto& f : Sims.at(r)->Received())
      if (f.size() == 4 && f[1] == RequestCode::Control) values.push_back(f[2]);
    return values;
  }
  std::vector<std::vector<uint8_t>> Names(int r) const {
    std::vector<std::vector<uint8_t>> names;
    for (const auto& f : Sims.at(r)->Received())
      if (f.size() == 67 && f[1] == RequestCode::SetName) names.push_back(f);
    return names;
  }
  // Lets requests and replies pass: the devices answer polls every few ms, so
  // once every device has answered 20 more polls, any request posted before has gone out.
  void Settle() {
    std::map<int, int> before;
    for (auto& [r, sim] : Sims) before[r] = sim->RepliesSent();
    ASSERT_TRUE(WaitUntil([&] {
      for (auto& [r, sim] : Sims)
        if (sim->OpenLinks() > 0 && sim->RepliesSent() < before[r] + 20) return false;
      return true;
    }));
  }

  std::map<int, std::unique_ptr<TDevSim>> Sims;
  int Block = 0;  // each test case its own addresses: cases may run at the same time
};

TEST_F(CommandsTest, ChannelButtonsReachTheRowOrTheWholeSyncGroup) {
  Block = 0;
  Connect({{1, 125, 1}, {3, 125, 1}, {5, 125, 1}, {8, 125, 1}}, {1, 3, 8});
  Form->Btn20Click(Form->row(5).channel2Button);  // row 5 is not in the group
  Settle();
  EXPECT_EQ(Controls(5), std::vector<int>{2});
  for (int r : {1, 3, 8}) EXPECT_TRUE(Controls(r).empty()) << r;

  Form->Btn10Click(Form->row(3).channel1Button);  // row 3 is: rows 1, 3 and 8 get it
  Settle();
  for (int r : {1, 3, 8}) EXPECT_EQ(Controls(r), std::vector<int>{1}) << r;
  EXPECT_EQ(Controls(5), std::vector<int>{2});
}

TEST_F(CommandsTest, ModeButtonTogglesBypassOrAsksForAuto) {
  Block = 1;
  Connect({{2, 109, 1}, {4, 125, 1}});
  // Bypass reads off until the device reports it: two quick presses both switch it on.
  Form->BtnA0Click(Form->row(2).modeButton);
  Form->BtnA0Click(Form->row(2).modeButton);
  ASSERT_TRUE(WaitUntil([&] { return Form->row(2).link->Bypass; }));
  Form->BtnA0Click(Form->row(2).modeButton);
  Form->BtnA0Click(Form->row(4).modeButton);
  Form->BtnA0Click(Form->row(4).modeButton);
  Settle();
  EXPECT_EQ(Controls(2), (std::vector<int>{32, 32, 16}));
  EXPECT_EQ(Controls(4), (std::vector<int>{128, 128}));
  ASSERT_TRUE(WaitUntil([&] { return !Form->row(2).link->Bypass && (Form->row(4).link->Flags & 0x80); }));
}

TEST_F(CommandsTest, EnterSendsTheNameAsTypedInCodePage1251) {
  Block = 2;
  Connect({{6, 125, 1}});
  NameEdit* edit = Form->row(6).nameEdit;
  edit->setText(QString());
  Form->EditN0KeyUp(edit, Qt::Key_Return, Qt::NoModifier);
  edit->setText(QString::fromUtf8(" Эфир 2 "));
  Form->EditN0KeyUp(edit, Qt::Key_A, Qt::NoModifier);  // any other key sends nothing
  Form->EditN0KeyUp(edit, Qt::Key_Enter, Qt::ShiftModifier);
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
  ASSERT_TRUE(WaitUntil([&] { return Form->row(6).link->DevName == QString::fromUtf8(" Эфир 2 "); }));

  // A row without a connection sends nothing and nothing breaks.
  Form->row(7).nameEdit->setText("x");
  Form->EditN0KeyUp(Form->row(7).nameEdit, Qt::Key_Return, Qt::NoModifier);
  Form->Btn20Click(Form->row(7).channel2Button);
  Form->BtnA0Click(Form->row(7).modeButton);
}

TEST_F(CommandsTest, JoiningMemberIsPulledToChannel2Only) {
  Block = 3;
  // Rows 1 and 5 show channel 2; then rows 3 (channel 1) and 6 (channel 2) join.
  Connect({{1, 125, 2}, {5, 125, 2}}, {1, 3, 5, 6}, true);
  Connect({{3, 125, 1}, {6, 125, 2}});
  Settle();
  EXPECT_TRUE(Controls(6).empty());
  EXPECT_EQ(Controls(3), std::vector<int>{2});
  EXPECT_TRUE(Controls(5).empty());
  ASSERT_TRUE(WaitUntil([&] { return (Form->row(3).link->Flags & 3) == 2; }));
}

TEST_F(CommandsTest, NoFollowingWithoutFeedbackPowerOrWithHighByte91) {
  Block = 4;
  Connect({{1, 125, 2}, {3, 125, 1}}, {1, 3}, false);
  Settle();
  EXPECT_TRUE(Controls(1).empty());
  EXPECT_TRUE(Controls(3).empty());

  Form->feedbackOption()->setChecked(true);
  DeviceLink& d = *Form->row(1).link;
  // Each precondition alone stops the step.
  d.Power1 = d.Power2 = false;
  Form->FollowGroup(&d, false);
  d.Power2 = true;
  d.StatusB91 = 4;
  Form->FollowGroup(&d, false);
  d.StatusB91 = 3;
  Form->row(1).syncBox->setChecked(false);
  Form->FollowGroup(&d, false);
  Settle();
  EXPECT_TRUE(Controls(3).empty());
  // With all of them met, row 1 leads row 3 to its channel.
  Form->row(1).syncBox->setChecked(true);
  Form->FollowGroup(&d, false);
  Settle();
  EXPECT_EQ(Controls(3), std::vector<int>{2});
}

TEST_F(CommandsTest, LeaderFlagsBelow125Lead) {
  Block = 5;
  Connect({{1, 125, 1}, {3, 125, 1}, {8, 125, 1}}, {1, 3, 8}, true);
  DeviceLink& leader = *Form->row(3).link;
  const struct { uint8_t flags; bool leads; } cases[] = {
      {130, false}, {126, false}, {125, false}, {122, true}};
  for (const auto& c : cases) {
    leader.Flags = c.flags;
    Form->FollowGroup(&leader, false);
    Settle();
    // Once led, rows 1 and 8 report channel 2 and may lead each other too: only
    // requests for channel 2 ever go out.
    for (int r : {1, 8}) {
      const auto values = Controls(r);
      EXPECT_EQ(!values.empty(), c.leads) << int(c.flags) << " row " << r;
      for (int v : values) EXPECT_EQ(v, 2);
    }
  }
  EXPECT_TRUE(Controls(3).empty()) << "the leader's own row never qualifies";
}

TEST_F(CommandsTest, NeverConnectedMemberCountsAsChannel1) {
  Block = 6;
  Connect({{1, 125, 1}}, {1, 4}, true);  // row 4 is ticked but has no device
  DeviceLink& leader = *Form->row(1).link;
  leader.Flags = 2;
  Form->FollowGroup(&leader, false);  // row 4 differs; its request is dropped
  EXPECT_EQ(Form->row(4).link->Flags, 1);
  EXPECT_FALSE(Form->row(4).link->isConnected());
  leader.Flags = 1;
  Form->FollowGroup(&leader, true);  // joining: nobody shows channel 2
  Settle();
  EXPECT_TRUE(Controls(1).empty());
}

TEST_F(CommandsTest, JoiningLetsOtherRowsHandlersRunInside) {
  Block = 7;
  Connect({{1, 125, 2}, {3, 125, 1}}, {1, 3}, true);
  Settle();
  // A status for row 8 waits in the queue; row 3 joining processes it before it returns.
  uint8_t reply[ReplySize] = {};
  reply[0] = ReplyLength;
  reply[3] = 99;
  reply[9] = 1;
  completeFrame(reply);
  NotifyWnd->Post(Form->row(8).link.get(), WM_DEVSTATUS, 0, copyFrame(reply));
  DeviceLink& joining = *Form->row(3).link;
  joining.Flags = 1;
  Form->DeviceStatus(&joining, 0, true);
  EXPECT_EQ(Form->row(8).typeCell->caption(), QString("GUW-99"));
  Settle();
  EXPECT_EQ(Controls(3).back(), 2);
}

}  // namespace
