// The chatter filters and the link's wait of every row.
#include "model/AlarmFilters.h"

// Turns each row's conditions into steps by comparing every new value with what the filter of that
// (row, condition) already holds. update() takes a row's conditions and starts or clears the
// link's wait, tick() lets time pass, and both go through feed(), where a repeated value gives no
// step. The link's value comes from linkHolds() in both, never from the shown set.
AlarmFilters::AlarmFilters(ChatterOptions options, int64_t linkWaitMs)
    : m_options(options), m_linkWaitMs(linkWaitMs) {
  for (auto& row : m_filters)
    row.fill(ChatterFilter(options));
}

void AlarmFilters::setOptions(ChatterOptions options, int64_t linkWaitMs) {
  m_options = options;
  m_linkWaitMs = linkWaitMs;
  for (auto& row : m_filters)
    for (ChatterFilter& filter : row)
      filter.setOptions(options);
}

void AlarmFilters::feed(int row, AlarmCondition condition, bool holds, int64_t nowMs,
                        std::vector<ConditionStep>& steps) {
  ChatterFilter& filter = m_filters[size_t(row)][size_t(condition)];
  if (filter.holds() == holds)
    return;
  // change() runs before the step is built, because filter.alarm() must already reflect the new
  // value.
  const ChatterFilter::Step step = filter.change(holds, nowMs);
  steps.push_back({condition, holds ? ConditionStep::Kind::Came : ConditionStep::Kind::Went,
                   holds && filter.alarm()});
  if (step.chatterBegan)
    steps.push_back({condition, ConditionStep::Kind::ChatterBegan, false});
}

bool AlarmFilters::linkHolds(int row, int64_t nowMs) const {
  const std::optional<int64_t>& since = m_unlinkedSince[size_t(row)];
  // Strictly more than the wait: with 10000 ms and a start at 5000, 15000 does not hold yet and
  // 15001 does.
  return since && nowMs - *since > m_linkWaitMs;
}

std::vector<ConditionStep> AlarmFilters::update(int row, const ConditionSet& shown, bool unlinked,
                                                int64_t nowMs) {
  std::optional<int64_t>& since = m_unlinkedSince[size_t(row)];
  // The start is set at the first unlinked update and kept by later ones; setting it each time
  // would keep the wait from running out.
  if (!unlinked)
    since.reset();
  else if (!since)
    since = nowMs;
  std::vector<ConditionStep> steps;
  for (AlarmCondition c : AlarmConditions)
    feed(row, c, c == AlarmCondition::Link ? linkHolds(row, nowMs) : shown[size_t(c)], nowMs,
         steps);
  return steps;
}

std::vector<ConditionStep> AlarmFilters::tick(int row, int64_t nowMs) {
  std::vector<ConditionStep> steps;
  // The wait can run out with no update() in between, so the link is fed here before the filters
  // tick.
  feed(row, AlarmCondition::Link, linkHolds(row, nowMs), nowMs, steps);
  for (AlarmCondition c : AlarmConditions) {
    ChatterFilter& filter = m_filters[size_t(row)][size_t(c)];
    const bool wasChattering = filter.chattering();
    if (filter.tick(nowMs).alarmChanged && filter.alarm())
      steps.push_back({c, ConditionStep::Kind::Passed, true});
    if (wasChattering && !filter.chattering())
      steps.push_back({c, ConditionStep::Kind::ChatterEnded, false});
  }
  return steps;
}

ConditionSet AlarmFilters::alarms(int row) const {
  ConditionSet set{};
  for (AlarmCondition c : AlarmConditions)
    set[size_t(c)] = m_filters[size_t(row)][size_t(c)].alarm();
  return set;
}

bool AlarmFilters::chattering(int row, AlarmCondition condition) const {
  return m_filters[size_t(row)][size_t(condition)].chattering();
}
