// Handing the journal store to the recorder and opening the journal window.
#include "panel/window/PanelJournal.h"

#include <algorithm>

#include <QWidget>

#include "journal/AlarmHolds.h"
#include "journal/JournalStore.h"
#include "model/LogCategories.h"
#include "model/EventRecorder.h"
#include "panel/alarm/AlarmTick.h"
#include "panel/journal/JournalWindow.h"

namespace {

class StoreSink : public JournalSink {
public:
  explicit StoreSink(JournalStore& store) : m_store(store) {}
  int64_t record(JournalEntry entry) override { return m_store.record(std::move(entry)); }
  void markCleared(int64_t alarmId) override { m_store.markCleared(alarmId); }
  void acknowledge(const QList<qint64>& alarmIds, const QString& by) override {
    m_store.acknowledge(alarmIds, by);
  }
  void raiseToAlarm(int64_t entryId, const QString& appended) override {
    m_store.raiseToAlarm(entryId, appended);
  }

private:
  JournalStore& m_store;
};

QDateTime timeOf(int64_t ms) { return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime(); }
int64_t msOf(const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() : 0; }

// A failed write costs a warning line: the hold itself is in force all the same,
// only a restart would not find it.
class HoldKeeper : public AlarmHoldKeeper {
public:
  explicit HoldKeeper(AlarmHoldTable& table) : m_table(table) {}
  void keepShelf(const AlarmRecord& r) override {
    checked(m_table.put({AlarmHold::Kind::Shelf, r.row + 1, alarmConditionKey(r.condition),
                         msOf(r.shelvedAt), msOf(r.shelvedUntil), r.shelveReason, r.shelvedBy}));
  }
  void endShelf(int row, AlarmCondition condition) override {
    checked(m_table.remove(AlarmHold::Kind::Shelf, row + 1, alarmConditionKey(condition)));
  }
  void keepOutOfService(int row, const RowService& s) override {
    checked(m_table.put({AlarmHold::Kind::OutOfService, row + 1, QString(), msOf(s.since),
                         msOf(s.until), s.reason, s.by}));
  }
  void endOutOfService(int row) override {
    checked(m_table.remove(AlarmHold::Kind::OutOfService, row + 1, QString()));
  }

private:
  void checked(bool ok) {
    if (!ok)
      qCWarning(lcAlarm).noquote() << "alarm hold not kept: " + m_table.errorText();
  }
  AlarmHoldTable& m_table;
};

}  // namespace

PanelJournal::PanelJournal(EventRecorder& recorder, AlarmTick& alarmTick, QWidget& window)
    : QObject(&window), m_recorder(recorder), m_alarmTick(alarmTick), m_window(window) {}

PanelJournal::~PanelJournal() = default;

void PanelJournal::setStore(JournalStore* store) {
  m_store = store;
  m_sink = store ? std::make_unique<StoreSink>(*store) : nullptr;
  m_recorder.setJournal(m_sink.get());
  m_alarmTick.setHoldKeeper(nullptr);
  m_keeper.reset();
  m_holds.reset();
  if (!store || !store->failureText().isEmpty())
    return;
  m_holds = std::make_unique<AlarmHoldTable>();
  if (!m_holds->open(store->path())) {
    qCWarning(lcAlarm).noquote() << "alarm holds not kept: " + m_holds->errorText();
    m_holds.reset();
    return;
  }
  // Rows first: a row out of service holds its alarms, shelved or not.
  std::vector<AlarmHold> holds = m_holds->load();
  std::stable_partition(holds.begin(), holds.end(),
                        [](const AlarmHold& h) { return h.kind == AlarmHold::Kind::OutOfService; });
  for (const AlarmHold& h : holds) {
    if (h.row < 1 || h.row > RowCount)
      continue;
    if (h.kind == AlarmHold::Kind::OutOfService) {
      m_alarmTick.restoreOutOfService(
          h.row - 1, RowService{true, timeOf(h.sinceMs), timeOf(h.untilMs), h.reason, h.login});
    } else if (const std::optional<AlarmCondition> c = alarmConditionFromKey(h.condition)) {
      m_alarmTick.restoreShelf(h.row - 1, *c, timeOf(h.sinceMs), timeOf(h.untilMs), h.reason,
                               h.login);
    }
    // A condition this version does not know (a newer panel's) stays in the file
    // for the version that wrote it.
  }
  m_keeper = std::make_unique<HoldKeeper>(*m_holds);
  m_alarmTick.setHoldKeeper(m_keeper.get());
  // Those whose time ran out while the panel was closed end now, journaled.
  m_alarmTick.expireHolds();
}

void PanelJournal::show() {
  if (!m_store)
    return;
  if (!m_journalWindow) {
    m_journalWindow = new JournalWindow(*m_store, &m_window);
    // The same path as the shortcut, so the horn and the indicators' texts follow;
    // the alarm records know this run's entries by the references the store gave.
    connect(m_journalWindow, &JournalWindow::acknowledgeRequested, this,
            [this](const QList<qint64>& ids) {
              m_alarmTick.acknowledgeEntries(ids.isEmpty() ? ids : ids + m_store->references(ids));
            });
  }
  m_journalWindow->showAndRaise();
}
