// Handing the journal store to the recorder and opening the journal window.
#include "panel/window/PanelJournal.h"

#include <QWidget>

#include "journal/JournalStore.h"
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

}  // namespace

PanelJournal::PanelJournal(EventRecorder& recorder, AlarmTick& alarmTick, QWidget& window)
    : QObject(&window), m_recorder(recorder), m_alarmTick(alarmTick), m_window(window) {}

PanelJournal::~PanelJournal() = default;

void PanelJournal::setStore(JournalStore* store) {
  m_store = store;
  m_sink = store ? std::make_unique<StoreSink>(*store) : nullptr;
  m_recorder.setJournal(m_sink.get());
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
