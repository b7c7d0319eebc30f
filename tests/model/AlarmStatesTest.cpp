// The alarm's life as tables: every (state, event) with the condition holding or
// not afterwards gives exactly the state listed; and the chatter filter's delay,
// count and chattering spells on a clock the test moves.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <tuple>

#include "model/AlarmStates.h"
#include "model/ChatterFilter.h"

namespace {

using S = AlarmState;
using E = AlarmEvent;

// Only the events that can happen with the condition as given: Come leaves it
// holding, Clear and DeviceLost leave it not holding.
bool Possible(E event, bool holds) {
  if (event == E::Come)
    return holds;
  if (event == E::Clear || event == E::DeviceLost)
    return !holds;
  return true;
}

constexpr S States[] = {
    S::Normal,  S::ActiveUnacknowledged, S::ActiveAcknowledged, S::ReturnedUnacknowledged,
    S::Shelved, S::OutOfService};
constexpr E Events[] = {E::Come,     E::Clear,        E::Acknowledge, E::Shelve,     E::Expire,
                        E::Unshelve, E::OutOfService, E::Back,        E::DeviceLost, E::Restart};

// (state, event, holds afterwards) -> state. Every pair not listed keeps its state.
const std::map<std::tuple<S, E, bool>, S>& Changes() {
  static const std::map<std::tuple<S, E, bool>, S> table = {
      {{S::Normal, E::Come, true}, S::ActiveUnacknowledged},
      {{S::Normal, E::OutOfService, false}, S::OutOfService},
      {{S::Normal, E::OutOfService, true}, S::OutOfService},

      {{S::ActiveUnacknowledged, E::Clear, false}, S::ReturnedUnacknowledged},
      {{S::ActiveUnacknowledged, E::DeviceLost, false}, S::ReturnedUnacknowledged},
      {{S::ActiveUnacknowledged, E::Acknowledge, true}, S::ActiveAcknowledged},
      {{S::ActiveUnacknowledged, E::Acknowledge, false}, S::ActiveAcknowledged},
      {{S::ActiveUnacknowledged, E::Shelve, true}, S::Shelved},
      {{S::ActiveUnacknowledged, E::Shelve, false}, S::Shelved},
      {{S::ActiveUnacknowledged, E::OutOfService, true}, S::OutOfService},
      {{S::ActiveUnacknowledged, E::OutOfService, false}, S::OutOfService},
      {{S::ActiveUnacknowledged, E::Restart, true}, S::Normal},
      {{S::ActiveUnacknowledged, E::Restart, false}, S::Normal},

      {{S::ActiveAcknowledged, E::Clear, false}, S::Normal},
      {{S::ActiveAcknowledged, E::DeviceLost, false}, S::Normal},
      {{S::ActiveAcknowledged, E::Shelve, true}, S::Shelved},
      {{S::ActiveAcknowledged, E::Shelve, false}, S::Shelved},
      {{S::ActiveAcknowledged, E::OutOfService, true}, S::OutOfService},
      {{S::ActiveAcknowledged, E::OutOfService, false}, S::OutOfService},
      {{S::ActiveAcknowledged, E::Restart, true}, S::Normal},
      {{S::ActiveAcknowledged, E::Restart, false}, S::Normal},

      {{S::ReturnedUnacknowledged, E::Come, true}, S::ActiveUnacknowledged},
      {{S::ReturnedUnacknowledged, E::Acknowledge, true}, S::Normal},
      {{S::ReturnedUnacknowledged, E::Acknowledge, false}, S::Normal},
      {{S::ReturnedUnacknowledged, E::Shelve, true}, S::Shelved},
      {{S::ReturnedUnacknowledged, E::Shelve, false}, S::Shelved},
      {{S::ReturnedUnacknowledged, E::OutOfService, true}, S::OutOfService},
      {{S::ReturnedUnacknowledged, E::OutOfService, false}, S::OutOfService},
      {{S::ReturnedUnacknowledged, E::Restart, true}, S::Normal},
      {{S::ReturnedUnacknowledged, E::Restart, false}, S::Normal},

      // The shelf's end: back unacknowledged by time, acknowledged by the operator;
      // nothing is left of a condition that cleared meanwhile.
      {{S::Shelved, E::Expire, true}, S::ActiveUnacknowledged},
      {{S::Shelved, E::Expire, false}, S::Normal},
      {{S::Shelved, E::Unshelve, true}, S::ActiveAcknowledged},
      {{S::Shelved, E::Unshelve, false}, S::Normal},
      {{S::Shelved, E::OutOfService, true}, S::OutOfService},
      {{S::Shelved, E::OutOfService, false}, S::OutOfService},

      {{S::OutOfService, E::Back, true}, S::ActiveUnacknowledged},
      {{S::OutOfService, E::Back, false}, S::Normal},
  };
  return table;
}

const char* Name(S s) {
  switch (s) {
    case S::Normal:
      return "Normal";
    case S::ActiveUnacknowledged:
      return "ActiveUnacknowledged";
    case S::ActiveAcknowledged:
      return "ActiveAcknowledged";
    case S::ReturnedUnacknowledged:
      return "ReturnedUnacknowledged";
    case S::Shelved:
      return "Shelved";
    case S::OutOfService:
      return "OutOfService";
  }
  return "?";
}

TEST(AlarmStatesTest, EveryTransitionOfTheTable) {
  int checked = 0;
  for (const S state : States) {
    for (const E event : Events) {
      for (const bool holds : {false, true}) {
        if (!Possible(event, holds))
          continue;
        const auto listed = Changes().find({state, event, holds});
        const S expected = listed == Changes().end() ? state : listed->second;
        EXPECT_EQ(nextAlarmState(state, event, holds), expected)
            << Name(state) << " + event " << int(event) << (holds ? " (holds)" : " (clear)")
            << ": got " << Name(nextAlarmState(state, event, holds)) << ", want " << Name(expected);
        ++checked;
      }
    }
  }
  // Every listed change was among the pairs walked.
  for (const auto& [key, to] : Changes())
    EXPECT_TRUE(Possible(std::get<1>(key), std::get<2>(key))) << Name(std::get<0>(key));
  EXPECT_GT(checked, 0);
}

// A life through the table: it comes, is shelved, the shelf runs out while the
// condition holds (unacknowledged again), it clears unseen (stays listed) and the
// acknowledgement ends it.
TEST(AlarmStatesTest, ShelfRunsOutThenReturnedToNormalWaitsForTheOperator) {
  S s = S::Normal;
  s = nextAlarmState(s, E::Come, true);
  EXPECT_TRUE(isUnacknowledged(s));
  s = nextAlarmState(s, E::Shelve, true);
  EXPECT_FALSE(isUnacknowledged(s));
  EXPECT_TRUE(isListed(s));
  s = nextAlarmState(s, E::Restart, true);  // the shelf survives a restart
  s = nextAlarmState(s, E::Expire, true);
  EXPECT_EQ(s, S::ActiveUnacknowledged);
  s = nextAlarmState(s, E::Clear, false);
  EXPECT_EQ(s, S::ReturnedUnacknowledged);
  EXPECT_TRUE(isListed(s));
  s = nextAlarmState(s, E::Acknowledge, false);
  EXPECT_FALSE(isListed(s));
}

// The filter on a clock: each case is a sequence of (time, holds) changes, then
// the times at which the alarm is expected on.
struct FilterCase {
  const char* Name;
  ChatterOptions Options;
  std::vector<std::pair<int64_t, bool>> Changes;
  int64_t TickAt;  // a tick after the changes
  bool AlarmAfterChanges;
  bool AlarmAfterTick;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.Name; }

class ChatterFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ChatterFilterTest, AlarmFollowsTheDelayAndTheCount) {
  const FilterCase& c = GetParam();
  ChatterFilter filter(c.Options);
  for (const auto& [at, holds] : c.Changes) {
    filter.tick(at);
    filter.change(holds, at);
  }
  EXPECT_EQ(filter.alarm(), c.AlarmAfterChanges);
  const ChatterFilter::Step step = filter.tick(c.TickAt);
  EXPECT_EQ(filter.alarm(), c.AlarmAfterTick);
  EXPECT_EQ(step.alarmChanged, c.AlarmAfterChanges != c.AlarmAfterTick);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatterFilterTest,
    ::testing::Values(
        FilterCase{"NoDelayIsAnAlarmAtOnce", {}, {{1000, true}}, 1000, true, true},
        FilterCase{"HeldForTheDelay", {5000, 0}, {{1000, true}}, 6000, false, true},
        FilterCase{"NotYetHeldForTheDelay", {5000, 0}, {{1000, true}}, 5999, false, false},
        FilterCase{
            "ClearedBeforeTheDelay", {5000, 0}, {{1000, true}, {3000, false}}, 7000, false, false},
        // Three comes within 5 s with a count of 3: the third is an alarm at once.
        FilterCase{"CountWithinTheDelay",
                   {5000, 3},
                   {{1000, true}, {1500, false}, {2000, true}, {2500, false}, {3000, true}},
                   3000,
                   true,
                   true},
        // The same three, but spread over more than 5 s: the count is not reached,
        // and the last one has not held for the delay yet.
        FilterCase{"CountSpreadBeyondTheDelay",
                   {5000, 3},
                   {{1000, true}, {1500, false}, {4000, true}, {4500, false}, {7000, true}},
                   9000,
                   false,
                   false},
        FilterCase{"ClearEndsTheAlarm", {}, {{1000, true}, {2000, false}}, 2000, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Three comes within 60 s begin one spell, told once however often it flickers
// on; a quiet minute ends it, and the next flicker begins a new one.
TEST(ChatterSpellTest, ToldOncePerSpell) {
  ChatterFilter filter;
  int told = 0;
  int64_t t = 0;
  const auto flick = [&] {
    t += 10000;
    told += filter.change(true, t).chatterBegan;
    filter.tick(t + 1000);
    filter.change(false, t + 1000);
  };
  flick();
  flick();
  EXPECT_FALSE(filter.chattering());
  flick();
  EXPECT_TRUE(filter.chattering());
  for (int i = 0; i < 5; ++i)
    flick();
  EXPECT_EQ(told, 1);
  filter.tick(t + 61000);
  EXPECT_FALSE(filter.chattering());
  t += 61000;
  for (int i = 0; i < 3; ++i)
    flick();
  EXPECT_EQ(told, 2);
}

}  // namespace
