// The window's journal: the store the recorder writes to, and "Журнал событий",
// the journal window over the panel, whose acknowledgements go to the alarms.
#pragma once

#include <memory>

#include <QObject>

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
  // unless set. The store must outlive the window.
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
  JournalWindow* m_journalWindow = nullptr;
};
