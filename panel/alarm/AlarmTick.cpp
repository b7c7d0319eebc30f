// Active alarms from the row states, the tone they sound, their journal entries
// and the operator's acknowledgements.
#include "panel/alarm/AlarmTick.h"

#include <QTimer>

#include "journal/JournalStore.h"
#include "model/JournalTexts.h"
#include "model/LinkEventLog.h"
#include "model/LogCategories.h"
#include "panel/rows/RowController.h"
#include "panel/alarm/Tone.h"

namespace {

constexpr int AlarmIntervalMs = 500;
constexpr uint16_t ToneFrequency = 1000;
constexpr uint32_t ToneDurationMs = 200;

const char* kindWord(AlarmKind kind) { return kind == AlarmKind::Fan ? "fan" : "temperature"; }

}  // namespace

AlarmTick::AlarmTick(const RowList& rows, QObject* parent)
    : QObject(parent),
      m_rows(rows),
      m_timer(new QTimer(this)),
      m_playTone([this](uint16_t frequency, uint32_t durationMs) {
        m_toneWorker.request(frequency, durationMs);
      }) {
  m_timer->setObjectName(QStringLiteral("alarmTimer"));
  m_timer->setInterval(AlarmIntervalMs);
  connect(m_timer, &QTimer::timeout, this, &AlarmTick::tick);
  m_timer->start();
  // Every change of a row, so that an alarm which clears and comes back between
  // two ticks is a new alarm all the same.
  for (RowController* row : m_rows)
    connect(row, &RowController::stateChanged, this, &AlarmTick::sync);
}

std::vector<RowAlarm> AlarmTick::activeAlarms() const {
  std::vector<RowState> states;
  states.reserve(m_rows.size());
  for (const RowController* row : m_rows)
    states.push_back(row->state());
  return ::activeAlarms(states);
}

void AlarmTick::sync() {
  const AlarmLedger::Change change = m_ledger.update(activeAlarms(), QDateTime::currentDateTime());
  for (const AlarmRecord& came : change.came) {
    const RowController& row = *m_rows[size_t(came.alarm.row)];
    const bool fan = came.alarm.kind == AlarmKind::Fan;
    const int64_t id = row.journal(fan ? JournalCode::FanAlarmOn : JournalCode::TemperatureAlarmOn,
                                   journalAlarmText(fan, true));
    m_ledger.setJournalId(came.alarm, id);
  }
  for (const AlarmRecord& went : change.went) {
    if (m_journal && went.journalId != 0)
      m_journal->markCleared(went.journalId);
    // Told off only when the device says so; a lost link ends the alarm unsaid,
    // as the event log has it.
    const RowController& row = *m_rows[size_t(went.alarm.row)];
    if (row.state().linked && row.state().status) {
      const bool fan = went.alarm.kind == AlarmKind::Fan;
      row.journal(fan ? JournalCode::FanAlarmOff : JournalCode::TemperatureAlarmOff,
                  journalAlarmText(fan, false));
    }
  }
  std::array<bool, RowCount> touched{};
  for (const auto* list : {&change.came, &change.went})
    for (const AlarmRecord& record : *list)
      touched[size_t(record.alarm.row)] = true;
  for (int r = 0; r < RowCount; ++r)
    if (touched[size_t(r)])
      showRow(r);
}

void AlarmTick::tick() {
  sync();
  if (shouldSound(m_ledger, m_soundOn) && m_playTone)
    m_playTone(ToneFrequency, ToneDurationMs);
}

void AlarmTick::stop() {
  m_timer->stop();
  m_timer->disconnect(this);
  for (RowController* row : m_rows)
    row->disconnect(this);
}

void AlarmTick::acknowledgeAll() {
  sync();
  QList<qint64> ids;
  for (RowController* row : m_rows)
    ids += row->takeOpenAlarmEntries();
  acknowledged(m_ledger.acknowledgeAll(QDateTime::currentDateTime()), ids);
}

void AlarmTick::acknowledgeRow(int r) {
  sync();
  acknowledged(m_ledger.acknowledgeRow(r, QDateTime::currentDateTime()),
               m_rows[size_t(r)]->takeOpenAlarmEntries());
}

void AlarmTick::acknowledgeEntries(const QList<qint64>& ids) {
  if (ids.isEmpty()) {
    acknowledgeAll();
    return;
  }
  sync();
  for (RowController* row : m_rows)
    row->dropOpenAlarmEntries(ids);
  // The journal acknowledges every entry chosen, the alarms of earlier runs too.
  acknowledged(m_ledger.acknowledgeEntries(ids, QDateTime::currentDateTime()), ids);
}

void AlarmTick::acknowledged(const std::vector<AlarmRecord>& records, QList<qint64> journalIds) {
  const QString by = loginName();
  std::array<bool, RowCount> touched{};
  for (const AlarmRecord& record : records) {
    const RowController& row = *m_rows[size_t(record.alarm.row)];
    qCInfo(lcAlarm).noquote() << rowTag(record.alarm.row, row.tagAddress()) +
                                     QStringLiteral(": %1 alarm acknowledged by %2")
                                         .arg(QLatin1String(kindWord(record.alarm.kind)), by);
    if (record.journalId != 0 && !journalIds.contains(record.journalId))
      journalIds << record.journalId;
    touched[size_t(record.alarm.row)] = true;
  }
  // An empty list would acknowledge every open entry of the journal.
  if (m_journal && !journalIds.isEmpty())
    m_journal->acknowledge(journalIds, by);
  for (int r = 0; r < RowCount; ++r)
    if (touched[size_t(r)])
      showRow(r);
}

void AlarmTick::showRow(int r) {
  auto ack = [&](AlarmKind kind) {
    const AlarmRecord* record = m_ledger.find(r, kind);
    return record ? AlarmAck{true, record->acknowledgedAt} : AlarmAck{};
  };
  m_rows[size_t(r)]->setAlarmAcks(ack(AlarmKind::Fan), ack(AlarmKind::Temperature));
  emit alarmsChanged(r);
}
