// The alarm tick: twice a second, one tone when a linked device reports a fan or
// temperature alarm that the operator has not acknowledged and the sound option is
// on. Owns the alarm timer, which runs from construction, the tone player and the
// alarms' record (AlarmLedger), which it keeps in line with the rows on every
// change of a row: it journals each alarm as it comes and goes and acknowledges
// alarms for the operator (the shortcut, a click on an indicator, the journal
// window), shows that in the rows' texts and tells the metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QList>
#include <QObject>

#include "model/AlarmLedger.h"
#include "panel/alarm/ToneWorker.h"
#include "panel/rows/RowList.h"
#include "model/RowState.h"

class JournalStore;
class QTimer;

class AlarmTick : public QObject {
  Q_OBJECT
public:
  using TonePlayer = std::function<void(uint16_t frequency, uint32_t durationMs)>;

  // The rows must outlive this object. A tone is queued for the tone worker, which
  // plays it on the default sound device off the UI thread, until setTonePlayer
  // says otherwise.
  explicit AlarmTick(const RowList& rows, QObject* parent = nullptr);

  QTimer* timer() const { return m_timer; }
  // Called on the UI thread at each tick that sounds; must return at once.
  void setTonePlayer(TonePlayer player) { m_playTone = std::move(player); }
  ToneWorker& toneWorker() { return m_toneWorker; }
  void setSoundOn(bool on) { m_soundOn = on; }
  bool soundOn() const { return m_soundOn; }
  // Where alarms and acknowledgements are recorded; none unless set. The journal
  // must outlive this object.
  void setJournal(JournalStore* journal) { m_journal = journal; }

  // The alarms active now, from the rows' states.
  std::vector<RowAlarm> activeAlarms() const;
  // The active alarms with their acknowledgements.
  const AlarmLedger& alarms() const { return m_ledger; }
  // One tick: sounds when shouldSound says so.
  void tick();
  // No tick from here on.
  void stop();

  // The operator acknowledges every active alarm (and the open alarm entries of
  // the linked rows' devices), the alarms of one row, or the journal entries of
  // these ids (every active alarm when the list is empty).
  void acknowledgeAll();
  void acknowledgeRow(int row);
  void acknowledgeEntries(const QList<qint64>& ids);

signals:
  // The alarms of this row or their acknowledgements changed.
  void alarmsChanged(int row);

private:
  void sync();
  void acknowledged(const std::vector<AlarmRecord>& records, QList<qint64> journalIds);
  void showRow(int row);

  RowList m_rows;
  QTimer* m_timer = nullptr;
  ToneWorker m_toneWorker;
  TonePlayer m_playTone;
  bool m_soundOn = false;
  JournalStore* m_journal = nullptr;
  AlarmLedger m_ledger;
};
