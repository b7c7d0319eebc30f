// Between the conditions a row shows and the alarms they make: the chatter filter
// of each (row, condition) and the link's wait. Fed with each row's conditions as
// its device shows them and whether the row is ticked without a linked device,
// and with the alarm tick's time, it says step by step what began or ended to
// hold (the journal tells every such change as the device's event), what became
// an alarm only now (held for the delay), and where a spell of chattering began
// or ended. The alarm book follows alarms(). Pure, on a clock the caller gives.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/AlarmRecord.h"
#include "model/ChatterFilter.h"

struct ConditionStep {
  enum class Kind {
    Came,          // began to hold; `alarm`: an alarm at once
    Went,          // ended
    Passed,        // held for the filter's delay: an alarm from now on
    ChatterBegan,  // the third activation within a minute: told once per spell
    ChatterEnded,
  };
  AlarmCondition condition = AlarmCondition::Fan;
  Kind kind = Kind::Came;
  bool alarm = false;
  bool operator==(const ConditionStep&) const = default;
};

class AlarmFilters {
public:
  // A ticked row without a linked device is a link alarm after this long.
  static constexpr int64_t DefaultLinkWaitMs = 10000;

  explicit AlarmFilters(ChatterOptions options = {}, int64_t linkWaitMs = DefaultLinkWaitMs);
  // Other options from now on, for every condition; what holds keeps holding and a
  // row's time without its device goes on counting.
  void setOptions(ChatterOptions options, int64_t linkWaitMs = DefaultLinkWaitMs);

  // Row r shows these conditions now (the link's is ignored: it is told by
  // `unlinked`, ticked without a linked device, and the time).
  std::vector<ConditionStep> update(int row, const ConditionSet& shown, bool unlinked,
                                    int64_t nowMs);
  // Time passed for row r: the link's wait and the filters' delays.
  std::vector<ConditionStep> tick(int row, int64_t nowMs);

  // The conditions of row r that are alarms after the filter.
  ConditionSet alarms(int row) const;
  bool chattering(int row, AlarmCondition condition) const;
  const ChatterOptions& options() const { return m_options; }

private:
  void feed(int row, AlarmCondition condition, bool holds, int64_t nowMs,
            std::vector<ConditionStep>& steps);
  bool linkHolds(int row, int64_t nowMs) const;

  ChatterOptions m_options;
  int64_t m_linkWaitMs;
  std::array<std::array<ChatterFilter, AlarmConditionCount>, RowCount> m_filters;
  std::array<std::optional<int64_t>, RowCount> m_unlinkedSince;  // ticked, without a device
};
