// The alarm controller: the alarm records (AlarmBook) kept in line with the rows'
// states as the rows report them, through the chatter filters and the link's wait
// (AlarmFilters), and the alarm tick, which twice a second moves the filters on
// and sounds one tone while a horn alarm is unacknowledged and the sound option
// is on. Every condition that begins or ends is journaled as the device's event,
// as a warning while the filter holds it back; the entry that becomes the alarm is
// raised to an alarm's, with the first-out mark for the first of a burst. It
// has the recorder tell each alarm as it comes and goes and acknowledges alarms
// for the operator (the shortcut, a click on an indicator, the journal window),
// and says so in alarmsChanged; it never reaches into a row. It shelves alarms
// and takes rows out of service for the operator, ends those holds when their
// time runs out (checked on each tick) and has the hold keeper store them. Owns
// the alarm timer, which runs from construction, and the tone player.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>

#include "model/AlarmFilters.h"
#include "model/AlarmRecord.h"
#include "model/EventRecorder.h"
#include "panel/alarm/ToneWorker.h"
#include "model/RowState.h"

class QTimer;

// Where the holds are kept across restarts (the journal's hold table), behind
// this seam so the alarm tick links no database. Told of every hold set or ended.
class AlarmHoldKeeper {
public:
  virtual ~AlarmHoldKeeper() = default;
  virtual void keepShelf(const AlarmRecord& record) = 0;
  virtual void endShelf(int row, AlarmCondition condition) = 0;
  virtual void keepOutOfService(int row, const RowService& service) = 0;
  virtual void endOutOfService(int row) = 0;
};

class AlarmTick : public QObject {
  Q_OBJECT
public:
  using TonePlayer = std::function<void(uint16_t frequency, uint32_t durationMs)>;

  // The recorder must outlive this object. A tone is queued for the tone worker,
  // which plays it on the default sound device off the UI thread, until
  // setTonePlayer says otherwise.
  explicit AlarmTick(EventRecorder& recorder, QObject* parent = nullptr);

  QTimer* timer() const { return m_timer; }
  // Called on the UI thread at each tick that sounds; must return at once.
  void setTonePlayer(TonePlayer player) { m_playTone = std::move(player); }
  ToneWorker& toneWorker() { return m_toneWorker; }
  void setSoundOn(bool on) { m_soundOn = on; }
  // How long silence() keeps the horn quiet.
  void setSilenceSeconds(int seconds) { m_silenceSeconds = seconds; }
  int silenceSeconds() const { return m_silenceSeconds; }
  // Until when the horn is silenced; invalid while it is not.
  const QDateTime& silencedUntil() const { return m_silencedUntil; }
  bool soundOn() const { return m_soundOn; }
  // The chatter filter (--alarm-delay, --alarm-count) and how long a ticked row
  // goes without its device before that is the link alarm (shorter in tests).
  void setFilter(ChatterOptions options, int64_t linkWaitMs = AlarmFilters::DefaultLinkWaitMs) {
    m_filters.setOptions(options, linkWaitMs);
  }

  const AlarmBook& alarms() const { return m_book; }
  // Each row as its events last named it.
  const std::array<RowContext, RowCount>& rows() const { return m_who; }

  // A row's state changed (who: the row as its events name it). Every change
  // counts, so that an alarm which clears and comes back between two ticks is a
  // new alarm.
  void update(int row, const RowState& state, const RowContext& who);
  // One tick: the filters' time and the holds' ends, then a tone when shouldSound
  // says so.
  void tick();
  // No tick from here on.
  void stop();

  // The operator acknowledges every active alarm, the alarms of one row, or those
  // of these journal entries (every active alarm when the list is empty).
  void acknowledgeAll();
  void acknowledgeRow(int row);
  void acknowledgeEntries(const QList<qint64>& ids);
  // These alarms (row, condition) of the alarm list.
  void acknowledgeAlarms(const QList<std::pair<int, AlarmCondition>>& alarms);
  // The longest shelf (--max-shelve-hours); a test may make it short.
  void setMaxShelveHours(int hours) { m_maxShelveMs = int64_t(hours) * 3600 * 1000; }
  void setMaxShelveMs(int64_t ms) { m_maxShelveMs = ms; }
  int64_t maxShelveMs() const { return m_maxShelveMs; }
  // In whole hours, for the dialog: a shorter maximum counts as one.
  int maxShelveHours() const {
    return int(std::max<int64_t>(1, (m_maxShelveMs + 3600 * 1000 - 1) / (3600 * 1000)));
  }
  // Where holds are kept; none unless set. It must outlive this object's use.
  void setHoldKeeper(AlarmHoldKeeper* keeper) { m_keeper = keeper; }

  // "Отложить…": shelves these alarms (row, condition) of the alarm list for
  // durationMs (none: until the condition clears) with the operator's reason.
  // Returns why not, in the operator's words (a reason missing or too long, a
  // duration beyond the maximum), or an empty text when done.
  QString shelve(const QList<std::pair<int, AlarmCondition>>& alarms,
                 std::optional<int64_t> durationMs, const QString& reason);
  // "Вернуть": takes them off their shelves, acknowledged if still active.
  void unshelve(const QList<std::pair<int, AlarmCondition>>& alarms);
  // "Вывести из работы…" / "Вернуть в работу" for a whole row; end: invalid for
  // none. Returns why not, or an empty text when done.
  QString takeOutOfService(int row, const QString& reason, const QDateTime& end);
  void returnToService(int row);
  // Holds kept from an earlier run, before any row reports; expireHolds() then
  // ends those whose time ran out meanwhile. The tick checks the times itself.
  void restoreShelf(int row, AlarmCondition condition, const QDateTime& since,
                    const QDateTime& until, const QString& reason, const QString& by);
  void restoreOutOfService(int row, const RowService& service);
  void expireHolds();

  // "Тишина": no tone for silenceSeconds() without acknowledging anything; the
  // tick after it sounds again while a horn alarm waits, and a horn alarm that
  // comes meanwhile ends the silence and sounds at once.
  void silence();

signals:
  // silencedUntil() changed.
  void silenceChanged(const QDateTime& until);
  // The records of this row changed: an alarm came, went or was acknowledged.
  void alarmsChanged(int row, const RowAlarms& alarms);
  // A shelf or a row's service changed (set, ended, restored).
  void holdsChanged();
  // The row went out of service or came back.
  void serviceChanged(int row, bool outOfService, const QString& reason);

private:
  // The filters' steps of one row: journaled, and the records brought in line.
  void apply(int row, const std::vector<ConditionStep>& steps);
  void sound();
  // A hold's end: journals it, forgets it in the keeper, tells the alarms that
  // came of it and sounds for a horn alarm as for a new one.
  void released(const AlarmBook::Release& release, const QString& by);
  void changed(const std::vector<int>& rows);
  void acknowledged(const std::vector<AlarmRecord>& records, const QList<qint64>& journalIds);

  EventRecorder& m_recorder;
  QTimer* m_timer = nullptr;
  ToneWorker m_toneWorker;
  TonePlayer m_playTone;
  bool m_soundOn = false;
  int m_silenceSeconds = 30;
  QDateTime m_silencedUntil;
  AlarmBook m_book;
  std::array<RowContext, RowCount> m_who;  // each row as it last reported
  std::array<bool, RowCount> m_told{};     // its device tells its conditions
  AlarmFilters m_filters;
  // The entry of each condition that holds now (0 while it does not).
  std::array<std::array<int64_t, AlarmConditionCount>, RowCount> m_entries{};
  bool m_stopped = false;
  int64_t m_maxShelveMs = 8LL * 3600 * 1000;
  AlarmHoldKeeper* m_keeper = nullptr;
};
