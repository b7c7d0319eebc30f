// The horn's alarms and what the operator did about them: for each active fan or
// temperature alarm since when it is active, whether and when it was acknowledged,
// and its journal entry. A plain value brought in line with the rows' alarms on
// every change of a row, so an alarm that clears and comes back, or whose device
// is lost and found again, is a new alarm that sounds again.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QList>

#include "model/RowState.h"

struct AlarmRecord {
  RowAlarm alarm;
  QDateTime since;
  QDateTime acknowledgedAt;  // invalid while not acknowledged
  int64_t journalId = 0;     // its "alarm on" entry; 0 without a journal
  bool acknowledged() const { return acknowledgedAt.isValid(); }
};

class AlarmLedger {
public:
  struct Change {
    std::vector<AlarmRecord> came;  // new, unacknowledged
    std::vector<AlarmRecord> went;  // as they were when they ended
  };

  // Brings the records in line with the alarms active now (in any order).
  Change update(const std::vector<RowAlarm>& active, const QDateTime& now);
  // Acknowledges the active alarms that are not yet acknowledged and match;
  // returns them as acknowledged.
  std::vector<AlarmRecord> acknowledge(const std::function<bool(const AlarmRecord&)>& which,
                                       const QDateTime& now);
  std::vector<AlarmRecord> acknowledgeAll(const QDateTime& now);
  std::vector<AlarmRecord> acknowledgeRow(int row, const QDateTime& now);
  // Those whose journal entry is among the ids.
  std::vector<AlarmRecord> acknowledgeEntries(const QList<qint64>& ids, const QDateTime& now);

  void setJournalId(const RowAlarm& alarm, int64_t id);
  // The active alarm of this row and kind; none while it is not active.
  const AlarmRecord* find(int row, AlarmKind kind) const;
  const std::vector<AlarmRecord>& records() const { return m_records; }
  // Any active alarm not acknowledged: the horn's reason to sound.
  bool anyUnacknowledged() const;

private:
  std::vector<AlarmRecord> m_records;  // row order, fan before temperature
};

// Whether a tick sounds: one tone however many alarms are unacknowledged.
bool shouldSound(const AlarmLedger& alarms, bool soundOn);
