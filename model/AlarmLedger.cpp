// Bringing the alarm records in line with the rows and acknowledging them.
#include "model/AlarmLedger.h"

#include <algorithm>

namespace {

// Keeps a sorted list of the active alarms by comparing it with each new set. update() splits the
// old records into kept and ended, adds a record for each alarm not yet there and sorts by
// before(). A kept record carries its start time, acknowledgement and journal id along; an ended
// one leaves with them, so the same alarm coming back starts unacknowledged. The acknowledge
// variants differ just in the predicate they pass on.
bool before(const RowAlarm& a, const RowAlarm& b) {
  return a.row != b.row ? a.row < b.row : int(a.kind) < int(b.kind);
}

}  // namespace

AlarmLedger::Change AlarmLedger::update(const std::vector<RowAlarm>& active, const QDateTime& now) {
  Change change;
  std::vector<AlarmRecord> kept;
  kept.reserve(active.size());
  for (const AlarmRecord& record : m_records) {
    if (std::find(active.begin(), active.end(), record.alarm) != active.end())
      kept.push_back(record);
    else
      change.went.push_back(record);
  }
  for (const RowAlarm& alarm : active) {
    // kept already includes those added in this loop, so an alarm listed twice in active gets one
    // record.
    const bool known = std::any_of(kept.begin(), kept.end(),
                                   [&](const AlarmRecord& r) { return r.alarm == alarm; });
    if (known)
      continue;
    kept.push_back({alarm, now, QDateTime(), 0});
    change.came.push_back(kept.back());
  }
  std::sort(kept.begin(), kept.end(),
            [](const AlarmRecord& a, const AlarmRecord& b) { return before(a.alarm, b.alarm); });
  m_records = std::move(kept);
  return change;
}

std::vector<AlarmRecord> AlarmLedger::acknowledge(
    const std::function<bool(const AlarmRecord&)>& which, const QDateTime& now) {
  std::vector<AlarmRecord> done;
  for (AlarmRecord& record : m_records) {
    if (record.acknowledged() || !which(record))
      continue;
    // Set before the copy, so the returned records carry the time.
    record.acknowledgedAt = now;
    done.push_back(record);
  }
  return done;
}

std::vector<AlarmRecord> AlarmLedger::acknowledgeAll(const QDateTime& now) {
  return acknowledge([](const AlarmRecord&) { return true; }, now);
}

std::vector<AlarmRecord> AlarmLedger::acknowledgeRow(int row, const QDateTime& now) {
  return acknowledge([row](const AlarmRecord& r) { return r.alarm.row == row; }, now);
}

std::vector<AlarmRecord> AlarmLedger::acknowledgeEntries(const QList<qint64>& ids,
                                                         const QDateTime& now) {
  // 0 stands for no entry, so a 0 among the ids matches nothing.
  return acknowledge(
      [&ids](const AlarmRecord& r) { return r.journalId != 0 && ids.contains(r.journalId); }, now);
}

void AlarmLedger::setJournalId(const RowAlarm& alarm, int64_t id) {
  for (AlarmRecord& record : m_records)
    if (record.alarm == alarm)
      record.journalId = id;
}

// The pointer goes into m_records and is not valid after the next update(), which replaces the
// vector.
const AlarmRecord* AlarmLedger::find(int row, AlarmKind kind) const {
  for (const AlarmRecord& record : m_records)
    if (record.alarm == RowAlarm{row, kind})
      return &record;
  return nullptr;
}

bool AlarmLedger::anyUnacknowledged() const {
  return std::any_of(m_records.begin(), m_records.end(),
                     [](const AlarmRecord& r) { return !r.acknowledged(); });
}

bool shouldSound(const AlarmLedger& alarms, bool soundOn) {
  return soundOn && alarms.anyUnacknowledged();
}
