// The alarm records: their transitions, kept in line with the rows, acknowledged.
#include "model/AlarmRecord.h"

#include <algorithm>
#include <iterator>

namespace {

// Holds one record for every (row, condition) and moves them through their states with
// nextAlarmState(). update() brings in a row's conditions; shelve() and takeOutOfService() put
// records on hold, where conditionOn goes on following the row while the state stays; unshelve(),
// returnToService() and expire() end holds through release(). A record back at normal is replaced
// by a fresh one, so the results are copies that still show what a reset removes. First-out needs
// quiet() to be asked before the records change.
struct ConditionFacts {
  AlarmCondition condition;
  const char* key;
  AlarmPriority priority;
};
// In AlarmCondition order.
constexpr ConditionFacts Conditions[] = {
    {AlarmCondition::Fan, "fan", AlarmPriority::High},
    {AlarmCondition::Temperature, "temperature", AlarmPriority::High},
    {AlarmCondition::Signal1, "signal1", AlarmPriority::Medium},
    {AlarmCondition::Signal2, "signal2", AlarmPriority::Medium},
    {AlarmCondition::Power1, "power1", AlarmPriority::Medium},
    {AlarmCondition::Power2, "power2", AlarmPriority::Medium},
    {AlarmCondition::Link, "link", AlarmPriority::Medium},
};
// The order check below runs over the entries present, so a missing last one would slip past it;
// factsOf() would then read beyond the table.
static_assert(std::size(Conditions) == AlarmConditionCount);
constexpr bool inConditionOrder() {
  for (size_t i = 0; i < std::size(Conditions); ++i)
    if (Conditions[i].condition != AlarmCondition(i))
      return false;
  return true;
}
static_assert(inConditionOrder());

const ConditionFacts& factsOf(AlarmCondition condition) { return Conditions[size_t(condition)]; }

}  // namespace

AlarmPriority alarmPriority(AlarmCondition condition) { return factsOf(condition).priority; }

bool soundsHorn(AlarmCondition condition) {
  return alarmPriority(condition) == AlarmPriority::High;
}

QString alarmConditionKey(AlarmCondition condition) {
  return QString::fromLatin1(factsOf(condition).key);
}

std::optional<AlarmCondition> alarmConditionFromKey(const QString& key) {
  for (const ConditionFacts& f : Conditions)
    if (key == QLatin1String(f.key))
      return f.condition;
  return std::nullopt;
}

// Which conditions a row shows at this moment, without delay or memory. With no shown status
// nothing is set. The link is not set here either: it depends on time, and AlarmFilters works it
// out.
ConditionSet activeConditions(const RowState& state) {
  ConditionSet set{};
  const std::optional<DeviceStatus> d = shownStatus(state);
  if (!d)
    return set;
  auto put = [&set](AlarmCondition c, bool on) { set[size_t(c)] = on; };
  put(AlarmCondition::Fan, d->has(StatusFlag::FanAlarm));
  put(AlarmCondition::Temperature, d->has(StatusFlag::TemperatureAlarm));
  // Signals and supplies are good when true, so the alarm is their negation.
  put(AlarmCondition::Signal1, !d->signal1);
  put(AlarmCondition::Signal2, !d->signal2);
  // A type without supply indicators leaves both power entries false; negating its flags could
  // raise alarms for supplies it does not indicate.
  if (!hasNoSupplyIndicators(d->type)) {
    put(AlarmCondition::Power1, !d->power1);
    put(AlarmCondition::Power2, !d->power2);
  }
  return set;
}

// release() and the predicates read row and condition from the record itself, so each gets them at
// the start and normalRecord() carries them over.
AlarmBook::AlarmBook() {
  for (int r = 0; r < RowCount; ++r)
    for (AlarmCondition c : AlarmConditions) {
      AlarmRecord& record = at(r, c);
      record.row = r;
      record.condition = c;
    }
}

AlarmRecord& AlarmBook::at(int row, AlarmCondition condition) {
  return m_records[size_t(row)][size_t(condition)];
}

const AlarmRecord& AlarmBook::record(int row, AlarmCondition condition) const {
  return m_records[size_t(row)][size_t(condition)];
}

namespace {

AlarmRecord normalRecord(int row, AlarmCondition condition) {
  AlarmRecord record;
  record.row = row;
  record.condition = condition;
  return record;
}

bool isHeld(AlarmState state) {
  return state == AlarmState::Shelved || state == AlarmState::OutOfService;
}

void clearShelf(AlarmRecord& record) {
  record.shelvedAt = record.shelvedUntil = QDateTime();
  record.shelveReason.clear();
  record.shelvedBy.clear();
}

}  // namespace

bool AlarmBook::quiet() const {
  for (const auto& records : m_records)
    for (const AlarmRecord& record : records)
      if (record.active() || record.unacknowledged())
        return false;
  return true;
}

// Handles one row. Held records just track the condition and report through heldCame, heldWent and
// unshelved; the others change state and report through came and went. told says whether the
// device itself gave these conditions, which matters for a shelf until normal.
AlarmBook::Change AlarmBook::update(int row, const ConditionSet& active, const QDateTime& now,
                                    bool told) {
  Change change;
  const bool wasQuiet = quiet();  // the first to come is first-out
  for (AlarmCondition c : AlarmConditions) {
    AlarmRecord& record = at(row, c);
    const bool on = active[size_t(c)];
    if (isHeld(record.state)) {
      // A shelf "until normal" ends once the device says the condition is gone.
      if (record.state == AlarmState::Shelved && !record.shelvedUntil.isValid() && !on && told) {
        // The condition may have been recorded as gone by an earlier update with told false;
        // heldWent was filled then and must not be again.
        if (record.conditionOn)
          change.heldWent.push_back(record);
        change.unshelved.push_back(record);
        record = normalRecord(row, c);
        continue;
      }
      if (on == record.conditionOn)
        continue;
      record.conditionOn = on;
      if (on) {
        record.since = now;
        change.heldCame.push_back(record);
      } else {
        change.heldWent.push_back(record);
        record.journalId = 0;  // its entry is cleared with it
      }
      continue;
    }
    record.conditionOn = on;
    if (on == record.active())
      continue;
    if (on) {
      record.state = nextAlarmState(record.state, AlarmEvent::Come, true);
      record.since = now;
      // If fan and temperature come together in a quiet book, the one visited first gets the mark,
      // since came is no longer empty for the other.
      record.firstOut = wasQuiet && change.came.empty();
      change.came.push_back(record);
    } else {
      // Copied before the transition, so went shows the alarm as it ended, with its state and
      // journal id.
      change.went.push_back(record);
      const AlarmState next = nextAlarmState(record.state, AlarmEvent::Clear, false);
      if (next == AlarmState::Normal)
        record = normalRecord(row, c);
      else
        record.state = next;  // kept, with its time and entry, for the acknowledgement
    }
  }
  return change;
}

std::vector<AlarmRecord> AlarmBook::shelve(const std::function<bool(const AlarmRecord&)>& which,
                                           const QDateTime& now, const QDateTime& until,
                                           const QString& reason, const QString& by) {
  std::vector<AlarmRecord> done;
  for (auto& records : m_records)
    for (AlarmRecord& record : records) {
      // A record already held is passed over, so a second shelving cannot replace the first one's
      // end and reason.
      if (!isListed(record.state) || isHeld(record.state) || !which(record))
        continue;
      if (!until.isValid() && !record.conditionOn)
        continue;  // "until normal" of an alarm that is normal already
      record.state = nextAlarmState(record.state, AlarmEvent::Shelve, record.conditionOn);
      record.firstOut = false;
      record.shelvedAt = now;
      record.shelvedUntil = until;
      record.shelveReason = reason;
      record.shelvedBy = by;
      done.push_back(record);
    }
  return done;
}

// Ends the hold of one record for unshelve(), expire() and returnToService(). conditionOn, kept up
// to date during the hold, decides with the event where it goes: to normal, with a full reset and
// no entry in came, or back among the alarms. quietBefore must be taken before the first release
// of a batch; out.came then keeps a second record from also being first-out.
void AlarmBook::release(AlarmRecord& record, AlarmEvent event, const QDateTime& now,
                        const QString& by, bool quietBefore, Release& out) {
  const AlarmState next = nextAlarmState(record.state, event, record.conditionOn);
  if (next == AlarmState::Normal) {
    record = normalRecord(record.row, record.condition);
    return;
  }
  record.state = next;
  clearShelf(record);
  if (next == AlarmState::ActiveAcknowledged) {
    record.acknowledgedAt = now;
    record.acknowledgedBy = by;
    record.firstOut = false;
  } else {
    record.acknowledgedAt = QDateTime();
    record.acknowledgedBy.clear();
    record.firstOut = quietBefore && out.came.empty();
  }
  out.came.push_back(record);
}

AlarmBook::Release AlarmBook::unshelve(const std::function<bool(const AlarmRecord&)>& which,
                                       const QDateTime& now, const QString& by) {
  Release out;
  const bool wasQuiet = quiet();
  for (auto& records : m_records)
    for (AlarmRecord& record : records)
      if (record.state == AlarmState::Shelved && which(record)) {
        out.unshelved.push_back(record);
        release(record, AlarmEvent::Unshelve, now, by, wasQuiet, out);
      }
  return out;
}

// Refuses a row already out, so its first start, end and reason stay. Every record of the row gets
// the event, also those at normal, and conditionOn is left alone for release() to go by. Shelves
// end here; the caller hears of them if it passes endedShelves.
bool AlarmBook::takeOutOfService(int row, const RowService& service, Release* endedShelves) {
  RowService& held = m_services[size_t(row)];
  if (held.out)
    return false;
  held = service;
  held.out = true;
  for (AlarmRecord& record : m_records[size_t(row)]) {
    if (record.state == AlarmState::Shelved && endedShelves)
      endedShelves->unshelved.push_back(record);
    record.state = nextAlarmState(record.state, AlarmEvent::OutOfService, record.conditionOn);
    clearShelf(record);
    record.acknowledgedAt = QDateTime();
    record.acknowledgedBy.clear();
    record.firstOut = false;
  }
  return true;
}

AlarmBook::Release AlarmBook::returnToService(int row, const QDateTime& now) {
  Release out;
  RowService& held = m_services[size_t(row)];
  if (!held.out)
    return out;
  out.backRows.push_back(row);
  // Copied before the reset, as held refers to the book's own entry.
  out.backServices.push_back(held);
  held = RowService{};
  const bool wasQuiet = quiet();
  for (AlarmRecord& record : m_records[size_t(row)])
    release(record, AlarmEvent::Back, now, QString(), wasQuiet, out);
  return out;
}

// Ends every hold whose end has come, an end equal to now included: shelves first, then rows.
// Holds without a valid end are left alone. quiet() is asked once before, and came is shared by
// both loops, so at most one alarm of the whole call is first-out.
AlarmBook::Release AlarmBook::expire(const QDateTime& now) {
  Release out;
  const bool wasQuiet = quiet();
  for (auto& records : m_records)
    for (AlarmRecord& record : records)
      if (record.state == AlarmState::Shelved && record.shelvedUntil.isValid() &&
          record.shelvedUntil <= now) {
        out.unshelved.push_back(record);
        release(record, AlarmEvent::Expire, now, QString(), wasQuiet && out.came.empty(), out);
      }
  for (int r = 0; r < RowCount; ++r) {
    const RowService& held = m_services[size_t(r)];
    if (!held.out || !held.until.isValid() || held.until > now)
      continue;
    const bool quietNow = wasQuiet && out.came.empty();
    out.backRows.push_back(r);
    out.backServices.push_back(held);
    m_services[size_t(r)] = RowService{};
    for (AlarmRecord& record : m_records[size_t(r)])
      release(record, AlarmEvent::Back, now, QString(), quietNow, out);
  }
  return out;
}

// A row out of service wins, whichever is restored first: here the shelf is dropped, and
// restoreOutOfService() clears one already set. The record starts afresh, so the next update()
// tells whether the condition holds.
void AlarmBook::restoreShelf(int row, AlarmCondition condition, const QDateTime& since,
                             const QDateTime& until, const QString& reason, const QString& by) {
  if (m_services[size_t(row)].out)
    return;
  AlarmRecord& record = at(row, condition);
  record = normalRecord(row, condition);
  record.state = AlarmState::Shelved;
  record.shelvedAt = since;
  record.shelvedUntil = until;
  record.shelveReason = reason;
  record.shelvedBy = by;
}

// Clears the entry first, or takeOutOfService() would refuse a row already out. Shelves it ends
// are not reported.
void AlarmBook::restoreOutOfService(int row, const RowService& service) {
  m_services[size_t(row)] = RowService{};
  takeOutOfService(row, service);
}

bool AlarmBook::anyHeld() const {
  for (int r = 0; r < RowCount; ++r) {
    if (m_services[size_t(r)].out)
      return true;
    for (const AlarmRecord& record : m_records[size_t(r)])
      if (record.state == AlarmState::Shelved)
        return true;
  }
  return false;
}

std::vector<AlarmRecord> AlarmBook::acknowledge(
    const std::function<bool(const AlarmRecord&)>& which, const QDateTime& now, const QString& by) {
  std::vector<AlarmRecord> done;
  for (auto& row : m_records)
    for (AlarmRecord& record : row) {
      if (!record.unacknowledged() || !which(record))
        continue;
      record.state = nextAlarmState(record.state, AlarmEvent::Acknowledge, record.active());
      record.acknowledgedAt = now;
      record.acknowledgedBy = by;
      record.firstOut = false;
      done.push_back(record);
      // One that had returned to normal ends with its acknowledgement.
      if (record.state == AlarmState::Normal)
        record = normalRecord(record.row, record.condition);
    }
  return done;
}

std::vector<AlarmRecord> AlarmBook::acknowledgeAll(const QDateTime& now, const QString& by) {
  return acknowledge([](const AlarmRecord&) { return true; }, now, by);
}

std::vector<AlarmRecord> AlarmBook::acknowledgeRow(int row, const QDateTime& now,
                                                   const QString& by) {
  return acknowledge([row](const AlarmRecord& r) { return r.row == row; }, now, by);
}

std::vector<AlarmRecord> AlarmBook::acknowledgeEntries(const QList<qint64>& ids,
                                                       const QDateTime& now, const QString& by) {
  // Id 0 means no journal entry; without the check a 0 in ids would match every such record.
  return acknowledge(
      [&ids](const AlarmRecord& r) { return r.journalId != 0 && ids.contains(r.journalId); }, now,
      by);
}

void AlarmBook::setChattering(int row, AlarmCondition condition, bool on) {
  at(row, condition).chattering = on;
}

// An id that arrives after the alarm ended is dropped, so it cannot attach to a normal record.
void AlarmBook::setJournalId(int row, AlarmCondition condition, int64_t id) {
  AlarmRecord& record = at(row, condition);
  if (record.active())
    record.journalId = id;
}

// Medium priorities, returned alarms and held ones do not sound, although some of them can keep
// quiet() false.
bool AlarmBook::hornDue() const {
  for (const auto& row : m_records)
    for (const AlarmRecord& record : row)
      if (soundsHorn(record.condition) && record.state == AlarmState::ActiveUnacknowledged)
        return true;
  return false;
}

bool shouldSound(const AlarmBook& alarms, bool soundOn) { return soundOn && alarms.hornDue(); }
