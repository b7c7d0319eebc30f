// What the alarm list "Аварии" shows: one line per alarm that is active, has
// returned to normal without being acknowledged or is shelved, in the operator's
// words, sorted by priority (the horn's first), then by the time it came; then one
// line per row out of service ("выведена из работы"), whose alarms have none.
#pragma once

#include <array>
#include <vector>

#include <QString>

#include "model/AlarmRecord.h"

struct AlarmListLine {
  int row = 0;  // 0-based
  AlarmCondition condition = AlarmCondition::Fan;
  QString address, name, alarm, priority, state, since, acknowledged;
  // A shelf's or a row's hold: its end ("14:30, ещё 25 мин", "до нормы") and why.
  QString until, reason;
  bool firstOut = false;
  bool shelved = false;
  bool outOfService = false;  // the line of a row out of service
  bool operator==(const AlarmListLine&) const = default;
};

// addresses, names: each row's, as its events name it; now: for the time a hold
// has left.
std::vector<AlarmListLine> alarmListLines(const AlarmBook& book,
                                          const std::array<QString, RowCount>& addresses,
                                          const std::array<QString, RowCount>& names,
                                          const QDateTime& now = QDateTime::currentDateTime());
