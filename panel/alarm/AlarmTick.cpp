// The alarm records kept from the rows' states, the tone they sound and the
// operator's acknowledgements.
#include "panel/alarm/AlarmTick.h"

#include <QTimer>

#include "journal/JournalEntry.h"
#include "panel/alarm/Tone.h"

namespace {

constexpr int AlarmIntervalMs = 500;
constexpr uint16_t ToneFrequency = 1000;
constexpr uint32_t ToneDurationMs = 200;

}  // namespace

AlarmTick::AlarmTick(EventRecorder& recorder, QObject* parent)
    : QObject(parent),
      m_recorder(recorder),
      m_timer(new QTimer(this)),
      m_playTone([this](uint16_t frequency, uint32_t durationMs) {
        m_toneWorker.request(frequency, durationMs);
      }) {
  m_timer->setObjectName(QStringLiteral("alarmTimer"));
  m_timer->setInterval(AlarmIntervalMs);
  connect(m_timer, &QTimer::timeout, this, &AlarmTick::tick);
  m_timer->start();
  for (int r = 0; r < RowCount; ++r)
    m_who[size_t(r)].row = r;
}

void AlarmTick::update(int row, const RowState& state, const RowContext& who) {
  if (m_stopped)
    return;
  m_who[size_t(row)] = who;
  m_told[size_t(row)] = state.linked && state.status.has_value();
  apply(row, m_filters.update(row, activeConditions(state), state.polled && !state.linked,
                              QDateTime::currentMSecsSinceEpoch()));
}

void AlarmTick::apply(int row, const std::vector<ConditionStep>& steps) {
  if (steps.empty())
    return;
  const AlarmBook::Change change =
      m_book.update(row, m_filters.alarms(row), QDateTime::currentDateTime());
  const auto came = [&change](AlarmCondition c) -> const AlarmRecord* {
    for (const AlarmRecord& r : change.came)
      if (r.condition == c)
        return &r;
    return nullptr;
  };
  const RowContext& who = m_who[size_t(row)];
  auto& entries = m_entries[size_t(row)];
  for (const ConditionStep& step : steps) {
    int64_t& entry = entries[size_t(step.condition)];
    const AlarmRecord* alarm = came(step.condition);
    switch (step.kind) {
      case ConditionStep::Kind::Came:
        entry = m_recorder.conditionCame(who, step.condition, alarm != nullptr,
                                         alarm && alarm->firstOut);
        break;
      case ConditionStep::Kind::Went:
        m_recorder.conditionWent(who, step.condition, entry, m_told[size_t(row)]);
        entry = 0;
        break;
      case ConditionStep::Kind::Passed:
        if (alarm)
          m_recorder.becameAlarm(entry, alarm->firstOut);
        break;
      case ConditionStep::Kind::ChatterBegan:
        m_recorder.chattering(who, step.condition);
        m_book.setChattering(row, step.condition, true);
        break;
      case ConditionStep::Kind::ChatterEnded:
        m_book.setChattering(row, step.condition, false);
        break;
    }
  }
  bool hornCame = false;
  for (const AlarmRecord& r : change.came) {
    m_book.setJournalId(row, r.condition, entries[size_t(r.condition)]);
    hornCame = hornCame || soundsHorn(r.condition);
  }
  emit alarmsChanged(row, m_book.row(row));
  if (hornCame && m_silencedUntil.isValid()) {
    m_silencedUntil = QDateTime();
    emit silenceChanged(m_silencedUntil);
    sound();
  }
}

void AlarmTick::tick() {
  if (!m_stopped) {
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    for (int r = 0; r < RowCount; ++r)
      apply(r, m_filters.tick(r, nowMs));
  }
  sound();
}

void AlarmTick::sound() {
  if (m_silencedUntil.isValid()) {
    if (QDateTime::currentDateTime() < m_silencedUntil)
      return;
    m_silencedUntil = QDateTime();
    emit silenceChanged(m_silencedUntil);
  }
  if (shouldSound(m_book, m_soundOn) && m_playTone)
    m_playTone(ToneFrequency, ToneDurationMs);
}

void AlarmTick::silence() {
  if (m_stopped)
    return;
  m_silencedUntil = QDateTime::currentDateTime().addSecs(m_silenceSeconds);
  m_recorder.silenced(m_silenceSeconds, loginName());
  emit silenceChanged(m_silencedUntil);
}

void AlarmTick::stop() {
  m_stopped = true;
  m_timer->stop();
  m_timer->disconnect(this);
}

void AlarmTick::acknowledgeAll() {
  acknowledged(m_book.acknowledgeAll(QDateTime::currentDateTime(), loginName()), {});
}

void AlarmTick::acknowledgeRow(int r) {
  acknowledged(m_book.acknowledgeRow(r, QDateTime::currentDateTime(), loginName()), {});
}

void AlarmTick::acknowledgeEntries(const QList<qint64>& ids) {
  if (ids.isEmpty()) {
    acknowledgeAll();
    return;
  }
  // The journal acknowledges every entry chosen, the alarms of earlier runs too.
  acknowledged(m_book.acknowledgeEntries(ids, QDateTime::currentDateTime(), loginName()), ids);
}

void AlarmTick::acknowledgeAlarms(const QList<std::pair<int, AlarmCondition>>& alarms) {
  acknowledged(m_book.acknowledge(
                   [&alarms](const AlarmRecord& r) {
                     return alarms.contains(std::pair{r.row, r.condition});
                   },
                   QDateTime::currentDateTime(), loginName()),
               {});
}

void AlarmTick::acknowledged(const std::vector<AlarmRecord>& records,
                             const QList<qint64>& journalIds) {
  m_recorder.acknowledged(records, m_who, journalIds, loginName());
  std::array<bool, RowCount> touched{};
  for (const AlarmRecord& record : records)
    touched[size_t(record.row)] = true;
  for (int r = 0; r < RowCount; ++r)
    if (touched[size_t(r)])
      emit alarmsChanged(r, m_book.row(r));
}
