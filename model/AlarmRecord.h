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
#include <optional>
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

// How much an alarm matters. Only the high ones sound the horn.
enum class AlarmPriority { High, Medium };
AlarmPriority alarmPriority(AlarmCondition condition);
// Whether an unacknowledged alarm of this condition sounds the horn: its priority is high.
bool soundsHorn(AlarmCondition condition);

// The condition's name where it is stored (the alarm holds' table): "fan",
// "temperature", "signal1", "signal2", "power1", "power2", "link". Stable across
// versions.
QString alarmConditionKey(AlarmCondition condition);
// The condition of a stored name; none for a name this version does not know.
std::optional<AlarmCondition> alarmConditionFromKey(const QString& key);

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
  // Whether the condition holds as the device last told it; while the alarm is
  // held (shelved, out of service) the state does not say.
  bool conditionOn = false;
  // While Shelved: since when, until when (invalid: until the condition clears),
  // why and by whom.
  QDateTime shelvedAt, shelvedUntil;
  QString shelveReason, shelvedBy;
  bool active() const {
    return state == AlarmState::ActiveUnacknowledged || state == AlarmState::ActiveAcknowledged;
  }
  bool acknowledged() const { return state == AlarmState::ActiveAcknowledged; }
  // Waiting for the operator: active or returned, not acknowledged.
  bool unacknowledged() const { return isUnacknowledged(state); }
};

static_assert(AlarmConditionCount ==
              std::tuple_size_v<decltype(AlarmAcks::returnedUnacknowledged)>);
static_assert(AlarmConditionCount == std::tuple_size_v<decltype(AlarmAcks::held)>);

// A row out of service: since when, until when (invalid: until taken back), why
// and by whom.
struct RowService {
  bool out = false;
  QDateTime since, until;
  QString reason, by;
  bool operator==(const RowService&) const = default;
};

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
    // Conditions of held alarms (shelved, out of service) that came or went: the
    // device's events, no alarms.
    std::vector<AlarmRecord> heldCame, heldWent;
    // Shelves "until normal" that ended as their condition cleared, as they were.
    std::vector<AlarmRecord> unshelved;
    bool empty() const {
      return came.empty() && went.empty() && heldCame.empty() && heldWent.empty() &&
             unshelved.empty();
    }
  };

  // Brings row r's records in line with the conditions its state shows now.
  // told: the device reports them (it is linked); a lost device clears its
  // alarms but ends no shelf, since nobody knows the condition cleared.
  Change update(int row, const ConditionSet& active, const QDateTime& now, bool told = true);

  // What ending holds did: the shelves that ended and the rows back in service
  // (as they were), and the alarms that came of it (active, unacknowledged for an
  // expiry or a row back; acknowledged for the operator's return).
  struct Release {
    std::vector<AlarmRecord> unshelved;
    std::vector<int> backRows;
    std::vector<RowService> backServices;  // the rows' holds as they were, in backRows' order
    std::vector<AlarmRecord> came;
    bool empty() const { return unshelved.empty() && backRows.empty(); }
  };

  // Shelves the alarms that match and are listed (active or waiting for their
  // acknowledgement) and not held yet; until: invalid for "until normal", which
  // only a condition that holds can be. Returns them as shelved.
  std::vector<AlarmRecord> shelve(const std::function<bool(const AlarmRecord&)>& which,
                                  const QDateTime& now, const QDateTime& until,
                                  const QString& reason, const QString& by);
  // The operator takes these alarms off their shelves: those whose condition
  // holds are acknowledged (by him, now), the others are done with.
  Release unshelve(const std::function<bool(const AlarmRecord&)>& which, const QDateTime& now,
                   const QString& by);
  // Takes a row out of service: every alarm of it held, its shelves ended (in
  // the result's unshelved). False if it is out of service already.
  bool takeOutOfService(int row, const RowService& service, Release* endedShelves = nullptr);
  // Brings a row back: the conditions that hold come as new alarms.
  Release returnToService(int row, const QDateTime& now);
  // Ends the shelves and the rows' holds whose time is up at now.
  Release expire(const QDateTime& now);
  // A hold kept from an earlier run, before the row reports anything: the
  // alarm's condition is taken as holding until its device says otherwise.
  void restoreShelf(int row, AlarmCondition condition, const QDateTime& since,
                    const QDateTime& until, const QString& reason, const QString& by);
  void restoreOutOfService(int row, const RowService& service);

  bool isOutOfService(int row) const { return m_services[size_t(row)].out; }
  const RowService& service(int row) const { return m_services[size_t(row)]; }
  // Any shelf or row out of service.
  bool anyHeld() const;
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
  // Nothing active or waiting for its acknowledgement: the next to come is first-out.
  bool quiet() const;
  // A held alarm let go by event (Expire, Unshelve, Back): the record it becomes.
  void release(AlarmRecord& record, AlarmEvent event, const QDateTime& now, const QString& by,
               bool quietBefore, Release& out);

  std::array<RowAlarms, RowCount> m_records;
  std::array<RowService, RowCount> m_services;
};

// Whether a tick sounds: one tone however many alarms are unacknowledged.
bool shouldSound(const AlarmBook& alarms, bool soundOn);
