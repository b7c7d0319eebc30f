// The alarm records kept from the rows' states, the tone they sound and the
// operator's acknowledgements.
#include "panel/alarm/AlarmTick.h"

#include <QTimer>

#include "journal/JournalEntry.h"
#include "model/EventTexts.h"
#include "model/HoldInput.h"
#include "panel/alarm/Tone.h"

namespace {

// Turns the rows' states and the operator's actions into alarm records, journal entries and tones.
// Row reports and timer ticks both send the filters' steps to apply(), which changes m_book first,
// journals through m_recorder next and then emits the signals. Holds follow the same order, with
// the keeper told after the recorder, and their ends by the operator or by time meet in
// released(). m_entries links each present condition to its journal entry, and m_silencedUntil
// decides whether sound() may play.
constexpr int AlarmIntervalMs = 500;
constexpr uint16_t ToneFrequency = 1000;
constexpr uint32_t ToneDurationMs = 200;

// Picks the records of the alarms the operator chose, by row and condition.
auto chosen(const QList<std::pair<int, AlarmCondition>>& alarms) {
  // The list is captured by reference, so the predicate must be used while the caller's list
  // lives; the callers here pass it straight to the book.
  return [&alarms](const AlarmRecord& r) { return alarms.contains(std::pair{r.row, r.condition}); };
}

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
  // Gives each context its row number before any row has reported, since restored holds and early
  // ticks may already use it.
  for (int r = 0; r < RowCount; ++r)
    m_who[size_t(r)].row = r;
}

void AlarmTick::update(int row, const RowState& state, const RowContext& who) {
  if (m_stopped)
    return;
  // Both are stored before apply(), which reads them here and again on later ticks, when no state
  // is at hand.
  m_who[size_t(row)] = who;
  m_told[size_t(row)] = state.linked && state.status.has_value();
  // A row that is polled but not linked is what starts the filters' wait for the link alarm.
  apply(row, m_filters.update(row, activeConditions(state), state.polled && !state.linked,
                              QDateTime::currentMSecsSinceEpoch()));
}

void AlarmTick::apply(int row, const std::vector<ConditionStep>& steps) {
  // Most useful on ticks: a row without steps causes no journal call and no signal.
  if (steps.empty())
    return;
  const bool told = m_told[size_t(row)];
  // The book goes first because the journal needs its verdict: whether a condition became an
  // alarm, and whether it was the first of a burst.
  const AlarmBook::Change change =
      m_book.update(row, m_filters.alarms(row), QDateTime::currentDateTime(), told);
  const auto find = [](const std::vector<AlarmRecord>& list,
                       AlarmCondition c) -> const AlarmRecord* {
    for (const AlarmRecord& r : list)
      if (r.condition == c)
        return &r;
    return nullptr;
  };
  const RowContext& who = m_who[size_t(row)];
  auto& entries = m_entries[size_t(row)];
  for (const ConditionStep& step : steps) {
    // A reference, so that the steps below store and clear the condition's entry in m_entries
    // itself.
    int64_t& entry = entries[size_t(step.condition)];
    // A held alarm (shelved, out of service) does not come: its condition is a warning.
    const AlarmRecord* alarm = find(change.came, step.condition);
    switch (step.kind) {
      case ConditionStep::Kind::Came:
        // A condition the filter holds back is journaled as a warning; if it got entry 57, a later
        // Passed step raises that same entry 57 to an alarm.
        entry = m_recorder.conditionCame(who, step.condition, alarm != nullptr,
                                         alarm && alarm->firstOut);
        break;
      case ConditionStep::Kind::Went: {
        // The alarm may have an entry of its own: one let go by a hold's end.
        const AlarmRecord* ended = find(change.went, step.condition);
        if (!ended)
          ended = find(change.heldWent, step.condition);
        m_recorder.conditionWent(who, step.condition, entry, ended ? ended->journalId : 0, told);
        // Cleared only after conditionWent() has used it; the next coming gets an entry of its
        // own.
        entry = 0;
        break;
      }
      case ConditionStep::Kind::Passed:
        if (alarm)
          m_recorder.becameAlarm(entry, alarm->firstOut);
        break;
      case ConditionStep::Kind::ChatterBegan:
        m_recorder.chattering(who, step.condition);
        break;
      case ConditionStep::Kind::ChatterEnded:
        break;
    }
  }
  for (AlarmCondition c : AlarmConditions)
    m_book.setChattering(row, c, m_filters.chattering(row, c));
  // These shelves ended with their condition, not by an operator, so the name is empty.
  for (const AlarmRecord& ended : change.unshelved) {
    m_recorder.unshelved(who, ended.condition, QString());
    if (m_keeper)
      m_keeper->endShelf(row, ended.condition);
  }
  if (!change.unshelved.empty())
    emit holdsChanged();
  bool hornCame = false;
  for (const AlarmRecord& r : change.came) {
    // Done after the steps, when the new entries are known; the book needs the number to find the
    // alarm when its journal entry is acknowledged.
    m_book.setJournalId(row, r.condition, entries[size_t(r.condition)]);
    hornCame = hornCame || soundsHorn(r.condition);
  }
  emit alarmsChanged(row, m_book.row(row));
  // A new horn alarm breaks a silence and sounds now; with no silence on, it waits for the next
  // tick, at most about half a second.
  if (hornCame && m_silencedUntil.isValid()) {
    m_silencedUntil = QDateTime();
    emit silenceChanged(m_silencedUntil);
    sound();
  }
}

// The filters and the expired holds come before sound(), so an alarm that either brings is heard
// in this same tick.
void AlarmTick::tick() {
  if (!m_stopped) {
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    for (int r = 0; r < RowCount; ++r)
      apply(r, m_filters.tick(r, nowMs));
  }
  expireHolds();
  sound();
}

void AlarmTick::sound() {
  // An ended silence is noticed here, not by a timer of its own: 30 s begun at 12:00:00 end at the
  // first call from 12:00:30 on.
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
  // Counted from now, so a second press starts the full time again and does not add to the rest.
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
  acknowledged(m_book.acknowledge(chosen(alarms), QDateTime::currentDateTime(), loginName()), {});
}

void AlarmTick::acknowledged(const std::vector<AlarmRecord>& records,
                             const QList<qint64>& journalIds) {
  // Called even with no records, since journalIds may name entries that have no record in the
  // book.
  m_recorder.acknowledged(records, m_who, journalIds, loginName());
  std::array<bool, RowCount> touched{};
  for (const AlarmRecord& record : records)
    touched[size_t(record.row)] = true;
  for (int r = 0; r < RowCount; ++r)
    if (touched[size_t(r)])
      emit alarmsChanged(r, m_book.row(r));
}

QString AlarmTick::shelve(const QList<std::pair<int, AlarmCondition>>& alarms,
                          std::optional<int64_t> durationMs, const QString& reason) {
  if (m_stopped)
    return QString();
  // Every check comes before the book is touched, so a refusal leaves nothing half done.
  if (const QString refusal = reasonRefusal(reason); !refusal.isEmpty())
    return refusal;
  if (durationMs)
    if (const QString refusal = shelveLengthRefusal(*durationMs, m_maxShelveMs); !refusal.isEmpty())
      return refusal;
  const QDateTime now = QDateTime::currentDateTime();
  // Without a duration the end is an invalid time, which stands for a shelf that lasts until the
  // condition clears.
  const std::vector<AlarmRecord> shelved =
      m_book.shelve(chosen(alarms), now, durationMs ? now.addMSecs(*durationMs) : QDateTime(),
                    holdReason(reason), loginName());
  std::vector<int> rows;
  // Goes by what the book really shelved, not by what was asked, so nothing else is journaled or
  // kept.
  for (const AlarmRecord& record : shelved) {
    m_recorder.shelved(m_who[size_t(record.row)], record);
    if (m_keeper)
      m_keeper->keepShelf(record);
    rows.push_back(record.row);
  }
  changed(rows);
  return QString();
}

void AlarmTick::unshelve(const QList<std::pair<int, AlarmCondition>>& alarms) {
  if (m_stopped)
    return;
  released(m_book.unshelve(chosen(alarms), QDateTime::currentDateTime(), loginName()), loginName());
}

QString AlarmTick::takeOutOfService(int row, const QString& reason, const QDateTime& end) {
  if (m_stopped)
    return QString();
  if (const QString refusal = reasonRefusal(reason); !refusal.isEmpty())
    return refusal;
  const QDateTime now = QDateTime::currentDateTime();
  if (end.isValid())
    if (const QString refusal = endRefusal(end, now); !refusal.isEmpty())
      return refusal;
  const RowService service{true, now, end, holdReason(reason), loginName()};
  AlarmBook::Release ended;
  // When the book makes no change, nothing is journaled or stored, and the empty text gives no
  // reason to show.
  if (!m_book.takeOutOfService(row, service, &ended))
    return QString();
  const RowContext& who = m_who[size_t(row)];
  // Taking the row out ends its shelves; they are journaled before the row's own event and removed
  // from the keeper, so that they are not restored later.
  for (const AlarmRecord& shelf : ended.unshelved) {
    m_recorder.unshelved(who, shelf.condition, service.by);
    if (m_keeper)
      m_keeper->endShelf(row, shelf.condition);
  }
  m_recorder.outOfService(who, service);
  if (m_keeper)
    m_keeper->keepOutOfService(row, service);
  emit serviceChanged(row, true, service.reason);
  changed({row});
  return QString();
}

void AlarmTick::returnToService(int row) {
  if (m_stopped)
    return;
  released(m_book.returnToService(row, QDateTime::currentDateTime()), loginName());
}

void AlarmTick::restoreShelf(int row, AlarmCondition condition, const QDateTime& since,
                             const QDateTime& until, const QString& reason, const QString& by) {
  // Neither the recorder nor the keeper is told: this hold was kept in an earlier run, and only
  // the listeners need to catch up.
  m_book.restoreShelf(row, condition, since, until, reason, by);
  changed({row});
}

void AlarmTick::restoreOutOfService(int row, const RowService& service) {
  m_book.restoreOutOfService(row, service);
  emit serviceChanged(row, true, service.reason);
  changed({row});
}

void AlarmTick::expireHolds() {
  if (m_stopped || !m_book.anyHeld())
    return;
  const AlarmBook::Release release = m_book.expire(QDateTime::currentDateTime());
  // The empty name marks an end by time, where unshelve() and returnToService() pass the
  // operator's login name.
  if (!release.empty())
    released(release, QString());
}

void AlarmTick::released(const AlarmBook::Release& release, const QString& by) {
  if (release.empty())
    return;
  std::vector<int> rows;
  for (const AlarmRecord& shelf : release.unshelved) {
    m_recorder.unshelved(m_who[size_t(shelf.row)], shelf.condition, by);
    if (m_keeper)
      m_keeper->endShelf(shelf.row, shelf.condition);
    rows.push_back(shelf.row);
  }
  for (int row : release.backRows) {
    m_recorder.backInService(m_who[size_t(row)], by);
    if (m_keeper)
      m_keeper->endOutOfService(row);
    emit serviceChanged(row, false, QString());
    rows.push_back(row);
  }
  // Alarms that come of it get their entries, row by row.
  bool hornCame = false;
  for (int r = 0; r < RowCount; ++r) {
    std::vector<AlarmRecord> came;
    for (const AlarmRecord& record : release.came)
      if (record.row == r)
        came.push_back(record);
    // The recorder takes one row's context at a time, so the alarms are grouped by row first.
    if (came.empty())
      continue;
    const ConditionEntries entries = m_recorder.released(m_who[size_t(r)], came);
    // Entry 0 means none was made for this alarm, and the record then keeps the number it has.
    for (const AlarmRecord& record : came) {
      if (entries[size_t(record.condition)] != 0)
        m_book.setJournalId(r, record.condition, entries[size_t(record.condition)]);
      // An alarm that comes back already acknowledged does not break the silence.
      hornCame = hornCame || (soundsHorn(record.condition) && !record.acknowledged());
    }
  }
  changed(rows);
  // Only lifts the silence; the tone is left to the next sound(), which tick() calls right after
  // expireHolds().
  if (hornCame && m_silencedUntil.isValid()) {
    m_silencedUntil = QDateTime();
    emit silenceChanged(m_silencedUntil);
  }
}

void AlarmTick::changed(const std::vector<int>& rows) {
  if (rows.empty())
    return;
  // Repeats are merged: rows {2, 0, 2} give alarmsChanged for 0, then for 2, and a single
  // holdsChanged.
  std::array<bool, RowCount> touched{};
  for (int r : rows)
    touched[size_t(r)] = true;
  for (int r = 0; r < RowCount; ++r)
    if (touched[size_t(r)])
      emit alarmsChanged(r, m_book.row(r));
  emit holdsChanged();
}
