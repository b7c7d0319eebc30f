// The alarms of the panel and what the operator did about them: one record per
// row and condition (fan, temperature, input signal 1/2 lost, power supply 1/2
// lost, and the link: a ticked row without its device), saying whether it is active and since when,
// whether and when and by whom it was acknowledged, and the journal entry that told of it. The
// records are brought in line with a row's state on every change of the row, so an alarm that
// clears and comes back, or whose device is lost and found again, is a new alarm. Plain values and
// pure functions; the alarm tick applies them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QString>

#include "model/AlarmStates.h"
#include "model/RowState.h"

// A condition of a row that is an alarm while it lasts. The horn's are the first
// two; the link's is the panel's own (a ticked row without its device for a
// while), the others are the device's.
enum class AlarmCondition { Fan, Temperature, Signal1, Signal2, Power1, Power2, Link };
constexpr int AlarmConditionCount = 7;
constexpr std::array<AlarmCondition, AlarmConditionCount> AlarmConditions = {
    AlarmCondition::Fan,     AlarmCondition::Temperature, AlarmCondition::Signal1,
    AlarmCondition::Signal2, AlarmCondition::Power1,      AlarmCondition::Power2,
    AlarmCondition::Link};

// Whether an unacknowledged alarm of this condition sounds the horn.
bool soundsHorn(AlarmCondition condition);

// An acknowledged alarm that returns to normal is done with: its record is Normal
// again. One that returns unacknowledged stays (ReturnedUnacknowledged, silent)
// until the operator acknowledges it, or it comes again as a new alarm. Its
// states and what moves it between them are AlarmStates' table.
struct AlarmRecord {
  int row = 0;
  AlarmCondition condition = AlarmCondition::Fan;
  AlarmState state = AlarmState::Normal;
  QDateTime since;           // when it became active; invalid while Normal
  QDateTime acknowledgedAt;  // invalid while not acknowledged
  QString acknowledgedBy;
  int64_t journalId = 0;  // the entry that told of it; 0 without a journal
  // The first of a burst: it came while no other alarm was active or waiting for
  // its acknowledgement; until it is acknowledged.
  bool firstOut = false;
  // Its condition came 3 or more times within the last minute (the chatter
  // filter's spell), whatever the alarm's state.
  bool chattering = false;
  bool active() const {
    return state == AlarmState::ActiveUnacknowledged || state == AlarmState::ActiveAcknowledged;
  }
  bool acknowledged() const { return state == AlarmState::ActiveAcknowledged; }
  // Waiting for the operator: active or returned, not acknowledged.
  bool unacknowledged() const { return isUnacknowledged(state); }
};

static_assert(AlarmConditionCount ==
              std::tuple_size_v<decltype(AlarmAcks::returnedUnacknowledged)>);

// One row's records, in AlarmCondition order.
using RowAlarms = std::array<AlarmRecord, AlarmConditionCount>;

// Which conditions a row's state shows: only while the row is linked, whatever
// its device reported last; supplies only for the types that report them. Never
// the link's, which takes time (AlarmFilters).
using ConditionSet = std::array<bool, AlarmConditionCount>;
ConditionSet activeConditions(const RowState& state);

class AlarmBook {
public:
  AlarmBook();

  struct Change {
    std::vector<AlarmRecord> came;  // now active, unacknowledged
    std::vector<AlarmRecord> went;  // as they were when they ended
  };

  // Brings row r's records in line with the conditions its state shows now.
  Change update(int row, const ConditionSet& active, const QDateTime& now);
  // Acknowledges the active records not yet acknowledged that match, in row and
  // condition order; returns them as acknowledged.
  std::vector<AlarmRecord> acknowledge(const std::function<bool(const AlarmRecord&)>& which,
                                       const QDateTime& now, const QString& by);
  std::vector<AlarmRecord> acknowledgeAll(const QDateTime& now, const QString& by);
  std::vector<AlarmRecord> acknowledgeRow(int row, const QDateTime& now, const QString& by);
  // Those whose journal entry is among the ids.
  std::vector<AlarmRecord> acknowledgeEntries(const QList<qint64>& ids, const QDateTime& now,
                                              const QString& by);

  // The entry that told of an active record.
  void setJournalId(int row, AlarmCondition condition, int64_t id);
  // Whether the record's condition is chattering now.
  void setChattering(int row, AlarmCondition condition, bool on);
  const AlarmRecord& record(int row, AlarmCondition condition) const;
  const RowAlarms& row(int row) const { return m_records[size_t(row)]; }
  // An active alarm of the horn's that is not acknowledged: the horn's reason to sound.
  bool hornDue() const;

private:
  AlarmRecord& at(int row, AlarmCondition condition);

  std::array<RowAlarms, RowCount> m_records;
};

// Whether a tick sounds: one tone however many alarms are unacknowledged.
bool shouldSound(const AlarmBook& alarms, bool soundOn);
