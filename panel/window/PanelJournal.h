// The window's journal: the store the recorder writes to, the alarm holds kept in
// its file (restored into the alarm tick when the store is set, those whose time
// ran out meanwhile ended), and "Журнал событий", the journal window over the
// panel, whose acknowledgements go to the alarms.
#pragma once

#include <memory>

#include <QObject>

class AlarmHoldKeeper;
class AlarmHoldTable;
class AlarmTick;
class EventRecorder;
class JournalSink;
class JournalStore;
class JournalWindow;
class QWidget;

class PanelJournal : public QObject {
  Q_OBJECT
public:
  // The recorder and the alarm tick must outlive this object; the journal window
  // opens over the given window.
  PanelJournal(EventRecorder& recorder, AlarmTick& alarmTick, QWidget& window);
  ~PanelJournal() override;

  // Where the rows' link events and the operator's commands are recorded; none
  // unless set. The store must outlive the window. Set once, before the rows
  // report: the holds of the last run are restored then.
  void setStore(JournalStore* store);
  JournalStore* store() const { return m_store; }

  // Opens the journal window, or brings it to the front. The window exists from
  // its first opening on; without a store there is none.
  void show();
  JournalWindow* window() const { return m_journalWindow; }

private:
  EventRecorder& m_recorder;
  AlarmTick& m_alarmTick;
  QWidget& m_window;
  JournalStore* m_store = nullptr;
  std::unique_ptr<JournalSink> m_sink;  // the recorder's way to the store
  std::unique_ptr<AlarmHoldTable> m_holds;
  std::unique_ptr<AlarmHoldKeeper> m_keeper;  // the alarm tick's way to m_holds
  JournalWindow* m_journalWindow = nullptr;
};
