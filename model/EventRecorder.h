// The one record of each event: the recorder takes the panel's events as they
// happen (a link made, lost or failing, a device's changes, its alarms coming and
// going and their acknowledgement, the operator's commands and options) and
// writes the event log's line and the journal's entry of each from EventTexts'
// table. What is news for the event log (a device retried for an hour is one
// line) is LinkEventLog's decision; the journal, when there is one, gets an entry
// whenever the log has a line, and the alarms' entries besides.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "journal/JournalEntry.h"
#include "model/AlarmRecord.h"
#include "model/LinkEventLog.h"
#include "protocol/DeviceStatus.h"

// Where the journal's entries go: the journal store, behind this seam so that
// the recorder's decisions link no database.
class JournalSink {
public:
  virtual ~JournalSink() = default;
  // Returns the entry's id.
  virtual int64_t record(JournalEntry entry) = 0;
  virtual void markCleared(int64_t alarmId) = 0;
  // Never with an empty list, which would acknowledge every open alarm.
  virtual void acknowledge(const QList<qint64>& alarmIds, const QString& by) = 0;
  // An entry written as a warning (a condition the chatter filter held back) is
  // the alarm now: its severity becomes alarm, with `appended` added to its text.
  virtual void raiseToAlarm(int64_t entryId, const QString& appended) = 0;
};

// Per AlarmCondition: the journal entry that told of it; 0 for none.
using ConditionEntries = std::array<int64_t, AlarmConditionCount>;

// The row an event is about.
struct RowContext {
  int row = 0;
  QString linkAddress;   // the link's, of its current or last run: the link's lines name it
  QString address;       // the link's while it runs, else the typed one: the entries name it
  QString typedAddress;  // as typed, trimmed: the operator's commands name it
  QString name;          // the device's name as last reported
};

class EventRecorder {
public:
  explicit EventRecorder(LinkEventLog::Clock clock = LinkEventLog::steadyClock);

  // Where entries go; none unless set. It must outlive the recorder's use.
  void setJournal(JournalSink* journal) { m_journal = journal; }
  JournalSink* journal() const { return m_journal; }

  // The link.
  void cannotConnect(const RowContext& who, const ExchangeFailure& failure);
  // A run that had opened the connection ended; linked: it had a valid reply.
  void runEnded(const RowContext& who, const ExchangeFailure& failure, bool linked);
  // A changed status (first: the first of its run, which links the device). Its
  // conditions (signals and supplies lost or back) are told with the others, as
  // the alarm side finds them.
  void status(const RowContext& who, const std::optional<DeviceStatus>& before,
              const DeviceStatus& after, bool first);

  // A condition of the row began to hold: an alarm (alarm), or held back by the
  // chatter filter (a warning), and the first of a burst (firstOut). Returns its
  // entry.
  int64_t conditionCame(const RowContext& who, AlarmCondition condition, bool alarm, bool firstOut);
  // It ended: its entry (0 for none), and its alarm's where that is another one,
  // are marked cleared. told: the device says so; a lost link ends the device's
  // conditions unsaid.
  void conditionWent(const RowContext& who, AlarmCondition condition, int64_t entry,
                     int64_t alarmEntry, bool told);
  // A condition held back by the filter has held long enough: its entry is the
  // alarm's now.
  void becameAlarm(int64_t entry, bool firstOut);
  // A spell of chattering began.
  void chattering(const RowContext& who, AlarmCondition condition);
  // Alarms let go by a hold's end that come with no entry of their own yet: each
  // gets its alarm entry. Returns the entries, per condition.
  ConditionEntries released(const RowContext& who, const std::vector<AlarmRecord>& came);
  // The operator shelved an alarm; a shelf ended (by: the operator, or empty: its
  // time ran out, or its condition cleared for one "until normal").
  void shelved(const RowContext& who, const AlarmRecord& record);
  void unshelved(const RowContext& who, AlarmCondition condition, const QString& by);
  // A row taken out of service, back in service (by: empty for its end time).
  void outOfService(const RowContext& who, const RowService& service);
  void backInService(const RowContext& who, const QString& by);

  // The operator acknowledged these records (of the rows as given) and, with them,
  // these journal entries; an empty list acknowledges none.
  void acknowledged(const std::vector<AlarmRecord>& records,
                    const std::array<RowContext, RowCount>& rows, QList<qint64> journalIds,
                    const QString& by);

  // The operator.
  void linkBox(const RowContext& who, bool ticked);
  void syncBox(const RowContext& who, bool ticked);
  // A channel or mode command and the rows it reached; namesRows: a channel click,
  // whose line names the rows.
  void command(const RowContext& who, uint8_t value, const std::vector<int>& reachedRows,
               bool namesRows);
  // Group following sent a member (target) the leader's channel.
  void groupFollowing(const RowContext& target, int fromRow, uint8_t value);
  void rename(const RowContext& who, const QString& from, const QString& to, bool sent);
  void option(const QString& option, bool ticked);
  // The horn silenced for this long by this user.
  void silenced(int seconds, const QString& by);

private:
  int64_t journal(const RowContext* who, JournalCode code, const QString& text,
                  std::optional<JournalSeverity> severity = std::nullopt) const;

  LinkEventLog m_log;
  JournalSink* m_journal = nullptr;
};
