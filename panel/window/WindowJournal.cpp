// Handing out the journal store, recording option changes and opening the
// journal window.
#include "panel/window/WindowJournal.h"

#include <QAction>
#include <QWidget>

#include "panel/alarm/AlarmTick.h"
#include "journal/JournalStore.h"
#include "model/JournalTexts.h"
#include "panel/journal/JournalWindow.h"
#include "model/LogCategories.h"
#include "panel/rows/RowController.h"

WindowJournal::WindowJournal(const RowList& rows, AlarmTick& alarmTick, QWidget& window)
    : QObject(&window), m_rows(rows), m_alarmTick(alarmTick), m_window(window) {}

void WindowJournal::setStore(JournalStore* store) {
  m_store = store;
  for (RowController* row : m_rows)
    row->setJournal(store);
  m_alarmTick.setJournal(store);
}

void WindowJournal::optionChanged(const QAction& option, bool on) {
  qCInfo(lcCommand).noquote()
      << QStringLiteral("option \"%1\" %2").arg(option.text(), on ? "ticked" : "cleared");
  if (!m_store)
    return;
  JournalEntry e;
  e.code = JournalCode::OptionChanged;
  e.severity = defaultSeverity(e.code);
  e.text = journalOptionText(option.text(), on);
  m_store->record(std::move(e));
}

void WindowJournal::show() {
  if (!m_store)
    return;
  if (!m_journalWindow) {
    m_journalWindow = new JournalWindow(*m_store, &m_window);
    // The same path as the shortcut, so the horn and the indicators' texts follow;
    // the rows know this run's entries by the references the store gave them.
    connect(m_journalWindow, &JournalWindow::acknowledgeRequested, this,
            [this](const QList<qint64>& ids) {
              m_alarmTick.acknowledgeEntries(ids.isEmpty() ? ids : ids + m_store->references(ids));
            });
  }
  m_journalWindow->showAndRaise();
}
