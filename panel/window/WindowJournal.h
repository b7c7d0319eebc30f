// The window's side of the journal: the store goes to the rows and the alarm
// tick, the operator's changes of the two header options are logged and
// recorded, and "Журнал событий" opens the journal window.
#pragma once

#include <QObject>

#include "panel/rows/RowList.h"

class AlarmTick;
class JournalStore;
class JournalWindow;
class QAction;
class QWidget;

class WindowJournal : public QObject {
  Q_OBJECT
public:
  // The rows and the alarm tick must outlive this object; the journal window
  // opens over the given window.
  WindowJournal(const RowList& rows, AlarmTick& alarmTick, QWidget& window);

  // Where the rows' link events and the operator's commands are recorded; none
  // unless set. The store must outlive the window.
  void setStore(JournalStore* store);
  JournalStore* store() const { return m_store; }

  // The operator ticked or cleared a header option.
  void optionChanged(const QAction& option, bool on);

  // Opens the journal window, or brings it to the front. The window exists from
  // its first opening on; without a store there is none.
  void show();
  JournalWindow* window() const { return m_journalWindow; }

private:
  RowList m_rows;
  AlarmTick& m_alarmTick;
  QWidget& m_window;
  JournalStore* m_store = nullptr;
  JournalWindow* m_journalWindow = nullptr;
};
