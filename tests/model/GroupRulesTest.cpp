// The command and group-following decisions as tables over plain row data: which
// rows a channel click reaches, what the mode button sends, and what a status does
// to the sync group (leading, joining, and each precondition).
#include <gtest/gtest.h>

#include "protocol/Frame.h"
#include "model/GroupRules.h"

namespace {

// The defaults meet the conditions for following that a status can break: both supplies present
// and byte 91 at 0. The lowest two bits of the flags are the channel.
DeviceStatus Status(uint8_t flags, bool power1 = true, bool power2 = true, uint8_t byte91 = 0,
                    uint8_t type = 125) {
  DeviceStatus s;
  s.type = type;
  s.flags = flags;
  s.bypass = (flags & StatusFlag::Bypass) != 0;
  s.power1 = power1;
  s.power2 = power2;
  s.byte91 = byte91;
  return s;
}

// Rows synced as given; every row's status has the given channel bits.
GroupView Group(std::initializer_list<int> synced, uint8_t flags = 1) {
  GroupView view;
  // Rows outside the group get a status too, so only the synced mark keeps them out of a result.
  for (auto& m : view)
    m.status = Status(flags);
  for (int r : synced)
    view[r].synced = true;
  return view;
}

// A synced row stands for its whole group, itself included, and the result is in ascending order
// although the group is given as 8, 1, 3. Row 5 is not synced and reaches only itself. Indexes
// just outside the table, -1 and RowCount, reach nothing.
TEST(GroupRules, ChannelClickReachesTheRowOrItsWholeGroupInRowOrder) {
  const GroupView view = Group({8, 1, 3});
  EXPECT_EQ(channelTargets(5, view), std::vector<int>{5});
  EXPECT_EQ(channelTargets(3, view), (std::vector<int>{1, 3, 8}));
  EXPECT_EQ(channelTargets(0, Group({})), std::vector<int>{0});
  EXPECT_TRUE(channelTargets(-1, view).empty());
  EXPECT_TRUE(channelTargets(RowCount, view).empty());
}

// The type is what counts first: 20 and 109 toggle by their bypass bit, whatever the channel bits
// are, while 125 asks for auto even with that bit set, and 21 even when it is already in automatic
// mode.
TEST(GroupRules, ModeButtonTogglesBypassOnBypassTypesAndAsksForAutoElsewhere) {
  const struct {
    uint8_t type;
    uint8_t flags;
    uint8_t value;
  } cases[] = {
      {20, 0x01, ControlValue::BypassOn},  {20, 0x09, ControlValue::BypassOff},
      {109, 0x01, ControlValue::BypassOn}, {109, 0x08, ControlValue::BypassOff},
      {125, 0x01, ControlValue::Auto},     {125, 0x09, ControlValue::Auto},
      {21, 0x81, ControlValue::Auto},      {0, 0x00, ControlValue::Auto},
  };
  for (const auto& c : cases)
    EXPECT_EQ(modeControlValue(Status(c.flags, true, true, 0, c.type)), c.value)
        << int(c.type) << "/" << int(c.flags);
}

// Members start on channel 1, so a leader whose flags & 3 give anything else has something to
// send. For 126 that is 2, as for 122, yet nothing goes out: the value of the whole flags byte
// stops it, not the channel.
TEST(GroupRules, LeaderSendsItsChannelBitsToEveryMemberThatDiffers) {
  const struct {
    const char* what;
    uint8_t leaderFlags;
    std::vector<GroupSend> sends;
  } cases[] = {
      {"channel 2 leads", 0x02, {{1, 2}, {8, 2}}},
      {"alarms and GPI do not matter", 0x72, {{1, 2}, {8, 2}}},
      {"122 still leads", 122, {{1, 2}, {8, 2}}},  // 122 & 3 = 2
      {"125 never leads", 125, {}},
      {"126 never leads", 126, {}},
      {"automatic mode never leads", 0x82, {}},
      {"130 never leads", 130, {}},
      // Bits 0 and 3 say nothing about the channel, and still go out as they are.
      {"channel bits 0", 0x00, {{1, 0}, {8, 0}}},
      {"channel bits 3", 0x03, {{1, 3}, {8, 3}}},
      {"same channel as every member", 0x01, {}},
  };
  for (const auto& c : cases) {
    GroupView view = Group({1, 3, 8});
    view[3].status = Status(c.leaderFlags);
    // Differs from a leader on channel 1, so the last case would send to row 5 if membership were
    // not checked.
    view[5].status = Status(0x02);  // not in the group
    const FollowStep step = followGroup(true, 3, false, view);
    EXPECT_EQ(step.sends, c.sends) << c.what;
    // Leading never asks for events to be processed; only the pull of a joining row does.
    EXPECT_FALSE(step.processEvents) << c.what;
  }
}

// Each case departs from "all met" in at most one point, so a failure names the precondition at
// fault.
TEST(GroupRules, EachPreconditionAloneStopsFollowing) {
  const struct {
    const char* what;
    bool feedback;
    DeviceStatus leader;
    bool leaderSynced;
    bool follows;
  } cases[] = {
      {"all met", true, Status(0x02), true, true},
      {"feedback off", false, Status(0x02), true, false},
      {"no power at all", true, Status(0x02, false, false), true, false},
      {"one supply is enough", true, Status(0x02, false, true), true, true},
      {"byte 91 at 4", true, Status(0x02, true, true, 4), true, false},
      {"byte 91 at 3", true, Status(0x02, true, true, 3), true, true},
      {"leader not in the group", true, Status(0x02), false, false},
  };
  for (const auto& c : cases) {
    GroupView view = Group({1});
    view[3].status = c.leader;
    view[3].synced = c.leaderSynced;
    EXPECT_EQ(!followGroup(c.feedback, 3, false, view).sends.empty(), c.follows) << c.what;
    // Turns the same case into a joining one: member 1 now shows channel 2 and row 3 channel 1.
    // Only the flags of row 3 are replaced, so its supplies, byte 91 and synced mark still carry
    // the precondition under test.
    view[1].status = Status(0x02);
    view[3].status.flags = 0x01;
    EXPECT_EQ(!followGroup(c.feedback, 3, true, view).sends.empty(), c.follows)
        << "joining: " << c.what;
  }
}

// Both sides compare the two channel bits with exactly 2. A joiner at 3 is therefore pulled, while
// another member at 3 pulls nobody. Automatic mode, which stops a row from leading, does not
// protect a joiner: 0x81 is pulled like 0x01.
TEST(GroupRules, JoiningMemberIsPulledToChannel2OnlyAndLetsEventsRun) {
  const struct {
    const char* what;
    uint8_t joinerFlags;
    uint8_t otherFlags;
    bool pulled;
  } cases[] = {
      {"another member shows channel 2", 0x01, 0x02, true},
      {"already on channel 2", 0x02, 0x02, false},
      {"others on channel 1: never pulled to 1", 0x02, 0x01, false},
      {"nobody on channel 2", 0x01, 0x01, false},
      {"joiner with channel bits 3", 0x03, 0x02, true},
      {"other shows bits 3", 0x01, 0x03, false},
      {"joiner in automatic mode is still pulled", 0x81, 0x02, true},
  };
  for (const auto& c : cases) {
    GroupView view = Group({1, 3});
    view[3].status = Status(c.joinerFlags);
    view[1].status = Status(c.otherFlags);
    const FollowStep step = followGroup(true, 3, true, view);
    if (c.pulled) {
      // The one send goes to the joining row itself; the members already in the group get nothing.
      EXPECT_EQ(step.sends, (std::vector<GroupSend>{{3, ControlValue::Channel2}})) << c.what;
      EXPECT_TRUE(step.processEvents) << c.what;
    } else {
      EXPECT_TRUE(step.sends.empty()) << c.what;
      EXPECT_FALSE(step.processEvents) << c.what;
    }
  }
  // A member outside the group never pulls, and a row never pulls itself.
  GroupView view = Group({3});
  // Row 3 is on channel 1 and would be pulled if row 1, which is not synced, counted.
  view[1].status = Status(0x02);
  EXPECT_TRUE(followGroup(true, 3, true, view).sends.empty());
}

}  // namespace
