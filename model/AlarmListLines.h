// What the alarm list "Аварии" shows: one line per alarm that is active or has
// returned to normal without being acknowledged, in the operator's words, sorted
// by priority (the horn's first), then by the time it came.
#pragma once

#include <array>
#include <vector>

#include <QString>

#include "model/AlarmRecord.h"

struct AlarmListLine {
  int row = 0;  // 0-based
  AlarmCondition condition = AlarmCondition::Fan;
  QString address, name, alarm, priority, state, since, acknowledged;
  bool firstOut = false;
  bool operator==(const AlarmListLine&) const = default;
};

// addresses, names: each row's, as its events name it.
std::vector<AlarmListLine> alarmListLines(const AlarmBook& book,
                                          const std::array<QString, RowCount>& addresses,
                                          const std::array<QString, RowCount>& names);
