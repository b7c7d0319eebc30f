// The alarm records: their transitions, kept in line with the rows, acknowledged.
#include "model/AlarmRecord.h"

#include <algorithm>
#include <iterator>

namespace {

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
};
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
        record = AlarmRecord{row, c, AlarmState::Normal, {}, {}, {}, 0, false};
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
        record =
            AlarmRecord{record.row, record.condition, AlarmState::Normal, {}, {}, {}, 0, false};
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
