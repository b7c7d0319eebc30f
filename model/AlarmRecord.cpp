// The alarm records: their transitions, kept in line with the rows, acknowledged.
#include "model/AlarmRecord.h"

#include <algorithm>

bool soundsHorn(AlarmCondition condition) {
  return condition == AlarmCondition::Fan || condition == AlarmCondition::Temperature;
}

ConditionSet activeConditions(const RowState& state) {
  ConditionSet set{};
  const std::optional<DeviceStatus> d = shownStatus(state);
  if (!d)
    return set;
  auto put = [&set](AlarmCondition c, bool on) { set[size_t(c)] = on; };
  put(AlarmCondition::Fan, d->has(StatusFlag::FanAlarm));
  put(AlarmCondition::Temperature, d->has(StatusFlag::TemperatureAlarm));
  put(AlarmCondition::Signal1, !d->signal1);
  put(AlarmCondition::Signal2, !d->signal2);
  if (!hasNoSupplyIndicators(d->type)) {
    put(AlarmCondition::Power1, !d->power1);
    put(AlarmCondition::Power2, !d->power2);
  }
  return set;
}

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

AlarmBook::Change AlarmBook::update(int row, const ConditionSet& active, const QDateTime& now) {
  Change change;
  bool quiet = true;  // no alarm listed before this change: the first to come is first-out
  for (const auto& records : m_records)
    for (const AlarmRecord& record : records)
      quiet = quiet && !isListed(record.state);
  for (AlarmCondition c : AlarmConditions) {
    AlarmRecord& record = at(row, c);
    const bool on = active[size_t(c)];
    if (on == record.active())
      continue;
    if (on) {
      record.state = nextAlarmState(record.state, AlarmEvent::Come, true);
      record.since = now;
      record.firstOut = quiet && change.came.empty();
      change.came.push_back(record);
    } else {
      change.went.push_back(record);
      const AlarmState next = nextAlarmState(record.state, AlarmEvent::Clear, false);
      if (next == AlarmState::Normal)
        record = AlarmRecord{row, c, AlarmState::Normal, {}, {}, {}, 0, false, record.chattering};
      else
        record.state = next;  // kept, with its time and entry, for the acknowledgement
    }
  }
  return change;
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
        record = AlarmRecord{record.row, record.condition, AlarmState::Normal, {}, {}, {}, 0,
                             false,      record.chattering};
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
  return acknowledge(
      [&ids](const AlarmRecord& r) { return r.journalId != 0 && ids.contains(r.journalId); }, now,
      by);
}

void AlarmBook::setChattering(int row, AlarmCondition condition, bool on) {
  at(row, condition).chattering = on;
}

void AlarmBook::setJournalId(int row, AlarmCondition condition, int64_t id) {
  AlarmRecord& record = at(row, condition);
  if (record.active())
    record.journalId = id;
}

bool AlarmBook::hornDue() const {
  for (const auto& row : m_records)
    for (const AlarmRecord& record : row)
      if (soundsHorn(record.condition) && record.state == AlarmState::ActiveUnacknowledged)
        return true;
  return false;
}

bool shouldSound(const AlarmBook& alarms, bool soundOn) { return soundOn && alarms.hornDue(); }
