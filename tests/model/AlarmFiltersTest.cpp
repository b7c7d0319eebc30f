// What lies between a row's conditions and its alarms, on a clock the test moves:
// the chatter filter's delay and count as steps the alarm tick journals, the
// chattering spells, and the link's wait for a ticked row without its device.
#include <gtest/gtest.h>

#include "model/AlarmFilters.h"

namespace {

using Kind = ConditionStep::Kind;
constexpr AlarmCondition Fan = AlarmCondition::Fan;
constexpr AlarmCondition Signal1 = AlarmCondition::Signal1;
constexpr AlarmCondition Link = AlarmCondition::Link;

ConditionSet Shown(std::initializer_list<AlarmCondition> conditions) {
  ConditionSet set{};
  for (AlarmCondition c : conditions)
    set[size_t(c)] = true;
  return set;
}

std::vector<ConditionStep> Steps(std::initializer_list<ConditionStep> steps) { return steps; }

// Without options, as without the filter: every condition is an alarm at once,
// and ends with its condition.
TEST(AlarmFiltersTest, WithoutOptionsEveryConditionIsAnAlarmAtOnce) {
  AlarmFilters filters;
  EXPECT_EQ(filters.update(2, Shown({Fan, Signal1}), false, 1000),
            Steps({{Fan, Kind::Came, true}, {Signal1, Kind::Came, true}}));
  EXPECT_EQ(filters.alarms(2), Shown({Fan, Signal1}));
  EXPECT_EQ(filters.alarms(3), Shown({})) << "one row's conditions are not another's";
  EXPECT_TRUE(filters.tick(2, 60000).empty());
  EXPECT_EQ(filters.update(2, Shown({Signal1}), false, 61000), Steps({{Fan, Kind::Went, false}}));
  EXPECT_EQ(filters.alarms(2), Shown({Signal1}));
  EXPECT_TRUE(filters.update(2, Shown({Signal1}), false, 62000).empty()) << "no change, no step";
}

// With a delay, a condition that clears before it is only the device's event;
// one that outlasts it becomes the alarm at the tick after the delay.
TEST(AlarmFiltersTest, TheDelayHoldsBackWhatClearsBeforeIt) {
  AlarmFilters filters({5000, 0});
  EXPECT_EQ(filters.update(0, Shown({Fan}), false, 1000), Steps({{Fan, Kind::Came, false}}));
  EXPECT_TRUE(filters.tick(0, 5500).empty());
  EXPECT_EQ(filters.update(0, Shown({}), false, 5900), Steps({{Fan, Kind::Went, false}}));
  EXPECT_TRUE(filters.tick(0, 7000).empty());
  EXPECT_EQ(filters.alarms(0), Shown({}));

  EXPECT_EQ(filters.update(0, Shown({Fan}), false, 10000), Steps({{Fan, Kind::Came, false}}));
  EXPECT_TRUE(filters.tick(0, 14500).empty());
  EXPECT_EQ(filters.alarms(0), Shown({}));
  EXPECT_EQ(filters.tick(0, 15000), Steps({{Fan, Kind::Passed, true}}));
  EXPECT_EQ(filters.alarms(0), Shown({Fan}));
  EXPECT_TRUE(filters.tick(0, 16000).empty()) << "passed once";
  EXPECT_EQ(filters.update(0, Shown({}), false, 17000), Steps({{Fan, Kind::Went, false}}));
  EXPECT_EQ(filters.alarms(0), Shown({}));
}

// With a count, the Nth coming within the delay is the alarm at once; the
// third within a minute also begins a spell of chattering, told once, which a
// quiet minute ends.
TEST(AlarmFiltersTest, TheCountLetsTheNthComingThroughAndChatteringIsToldOnce) {
  AlarmFilters filters({10000, 3});
  EXPECT_EQ(filters.update(1, Shown({Signal1}), false, 1000),
            Steps({{Signal1, Kind::Came, false}}));
  filters.update(1, Shown({}), false, 1500);
  EXPECT_EQ(filters.update(1, Shown({Signal1}), false, 2000),
            Steps({{Signal1, Kind::Came, false}}));
  filters.update(1, Shown({}), false, 2500);
  EXPECT_EQ(filters.update(1, Shown({Signal1}), false, 3000),
            Steps({{Signal1, Kind::Came, true}, {Signal1, Kind::ChatterBegan, false}}));
  EXPECT_TRUE(filters.chattering(1, Signal1));
  EXPECT_EQ(filters.alarms(1), Shown({Signal1}));
  filters.update(1, Shown({}), false, 3500);
  EXPECT_EQ(filters.update(1, Shown({Signal1}), false, 4000), Steps({{Signal1, Kind::Came, true}}))
      << "still within the spell: not told again";
  filters.update(1, Shown({}), false, 4500);
  EXPECT_TRUE(filters.tick(1, 60000).empty());
  EXPECT_EQ(filters.tick(1, 63500), Steps({{Signal1, Kind::ChatterEnded, false}}));
  EXPECT_FALSE(filters.chattering(1, Signal1));
}

// The link: a ticked row without a linked device is the link alarm once the wait
// is over, whatever the reason; linked again or unticked, it ends. The wait
// counts on across a change of the options.
TEST(AlarmFiltersTest, TheLinkAlarmComesAfterTheWaitAndEndsWithTheLinkOrTheBox) {
  AlarmFilters filters({}, 10000);
  EXPECT_TRUE(filters.update(4, Shown({}), true, 0).empty());
  filters.setOptions({}, 10000);
  EXPECT_TRUE(filters.tick(4, 10000).empty()) << "not more than the wait yet";
  EXPECT_EQ(filters.tick(4, 10500), Steps({{Link, Kind::Came, true}}));
  EXPECT_TRUE(filters.update(4, Shown({}), true, 11000).empty()) << "still without its device";
  EXPECT_EQ(filters.update(4, Shown({Fan}), false, 12000),
            Steps({{Fan, Kind::Came, true}, {Link, Kind::Went, false}}));

  // The device lost: its conditions end at once, the link's alarm comes later.
  EXPECT_EQ(filters.update(4, Shown({}), true, 20000), Steps({{Fan, Kind::Went, false}}));
  EXPECT_TRUE(filters.tick(4, 25000).empty());
  EXPECT_EQ(filters.tick(4, 30500), Steps({{Link, Kind::Came, true}}));
  // Unticked: no longer wanted, no longer an alarm; ticked again, the wait starts over.
  EXPECT_EQ(filters.update(4, Shown({}), false, 31000), Steps({{Link, Kind::Went, false}}));
  EXPECT_TRUE(filters.update(4, Shown({}), true, 32000).empty());
  EXPECT_TRUE(filters.tick(4, 41000).empty());
  // Its third coming within a minute: the link chatters too.
  EXPECT_EQ(filters.tick(4, 42500),
            Steps({{Link, Kind::Came, true}, {Link, Kind::ChatterBegan, false}}));
}

// The link's alarm goes through the chatter filter like the device's.
TEST(AlarmFiltersTest, TheLinkAlarmIsFilteredToo) {
  AlarmFilters filters({5000, 0}, 1000);
  filters.update(0, Shown({}), true, 0);
  EXPECT_EQ(filters.tick(0, 1500), Steps({{Link, Kind::Came, false}}));
  EXPECT_EQ(filters.tick(0, 6500), Steps({{Link, Kind::Passed, true}}));
  EXPECT_EQ(filters.alarms(0), Shown({Link}));
}

}  // namespace
