// The operator's journal: every event of the panel, kept in an SQLite file for
// days (90 unless told), browsed in the journal window and exported as CSV.
//
// Recording, from the UI thread, never waits for the disk: record() queues the
// entry and returns a reference to it at once; a writer thread writes the queue in
// one transaction at least every quarter second, so a killed program loses at most
// that much. SQLite gives each entry its id as it is written (the `written` signal
// says the newest); the reference - a negative number, so it never reads as an id
// of the file - names the entry to markCleared and acknowledge meanwhile, and
// references() tells which entries of this run ids of the file stand for.
//
// One panel at a time writes a journal: the store holds "<journal>.lock"
// (QLockFile; a lock a killed panel left is taken over). A second store on the
// same file gets none, says so in failureText() and records nothing.
//
//   // an event: the code says what it is, the text is what the operator reads
//   journal.record(JournalCode::Connected, row + 1, address, name,
//                  QString::fromUtf8("На связи: тип «KVR-125»"));
//
//   // an alarm: keep its id; when it ends, mark it cleared (and record the *_off
//   // event as usual); the journal window's "Квитировать" asks for an
//   // acknowledgement with JournalWindow::acknowledgeRequested, and whoever
//   // handles the alarm acknowledges the entries here:
//   const int64_t fanAlarm = journal.record(JournalCode::FanAlarmOn, row + 1, address,
//                                           name, QString::fromUtf8("Вентилятор: авария"));
//   ...
//   journal.markCleared(fanAlarm);
//   journal.record(JournalCode::FanAlarmOff, row + 1, address, name,
//                  QString::fromUtf8("Вентилятор: норма"));
//   ...
//   journal.acknowledge({fanAlarm}, loginName());  // {} acknowledges every open alarm
//
// A journal that cannot be opened or written costs one warning in the event log;
// failureText() then says why (the journal window shows it) while the panel goes
// on as before. The queue is bounded (QueueEntryLimit entries, QueueByteLimit
// bytes); the writer keeps a batch that failed (disk full, file locked by another
// program) and tries it again with a growing pause, and a journal that could not
// be opened at all is tried again every minute. When the bound is reached, a
// row's changes of one condition are coalesced into one entry ("N changes between
// T1 and T2"), and what still does not fit is dropped and counted: in an
// entries_dropped entry and in droppedCount(). The file is looked at every minute:
// deleted or replaced, a new one is started in its place. A damaged file is moved
// aside ("<file>.corrupt-<time>") and a new one is started. At the end, the writer
// spends at most ShutdownLimit on what is queued (SQLite's busy waits cut to fit),
// then at most 0.2 s on an entry that counts what it could not write.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "journal/JournalEntry.h"

class JournalConnection;

// How long entries are kept and what a prune may do.
struct JournalOptions {
  int keepDays = 90;
  // A prune that would remove more than the oldest half of the entries at once is
  // refused (a clock far ahead, a mistyped day count) unless this is set.
  bool pruneBeyondHalf = false;
  // Besides the age, a size: beyond this many bytes of entries, the oldest go
  // (looked at with the file, every minute, and after each prune by age).
  int64_t maxBytes = 256LL * 1024 * 1024;
  // How often a journal that could not be opened is tried again, and how often the
  // file is looked at for being deleted or replaced (shorter in tests).
  std::chrono::milliseconds retryOpenEvery{60000};
  std::chrono::milliseconds checkFileEvery{60000};
  // Test hook: every batch takes at least this long, as on a slow disk.
  std::chrono::milliseconds slowBatchesForTest{0};
};

class JournalStore : public QObject {
  Q_OBJECT
public:
  static constexpr int DefaultKeepDays = 90;
  // The queue's bound: entries waiting for the disk, and their bytes in memory.
  static constexpr size_t QueueEntryLimit = 10000;
  static constexpr size_t QueueByteLimit = 4 * 1024 * 1024;
  // What the end waits for the queue, at most.
  static constexpr std::chrono::milliseconds ShutdownLimit{3000};

  explicit JournalStore(QObject* parent = nullptr);
  // Writes what is queued, then stops the writer.
  ~JournalStore() override;
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  // Opens (or creates) the journal and starts the writer, which first removes the
  // entries older than keepDays and then does so once a day. Age counts back from
  // the newest entry's time, or from now where that is earlier, and entries go
  // oldest first in the order written, so a clock ahead or behind removes nothing
  // it should not. On failure returns false and failureText() says why; call it once.
  bool open(const QString& path, int keepDays = DefaultKeepDays);
  bool open(const QString& path, const JournalOptions& options);
  const QString& path() const { return m_path; }
  // Empty while the journal is written; else why not.
  const QString& failureText() const { return m_failure; }

  // Queues the entry and returns its reference (0 when it is not kept). The time is
  // now unless the entry has one.
  int64_t record(JournalEntry entry);
  int64_t record(JournalCode code, int row, const QString& address, const QString& name,
                 const QString& text);
  // The alarm of this reference or id has ended.
  void markCleared(int64_t alarmId, int64_t atMs = journalNow());
  // Acknowledges the alarms of these references or ids (every alarm not yet
  // acknowledged when the list is empty) in the name of `by`, and records an
  // "acknowledged" entry for each.
  void acknowledge(const QList<qint64>& alarmIds, const QString& by, int64_t atMs = journalNow());
  // The warning entry of this reference or id is an alarm from now on: a
  // condition a chatter filter held back that has held long enough. Its severity
  // becomes alarm, once, with `appended` added to its text; an entry that is
  // anything but a warning stays as it is.
  void raiseToAlarm(int64_t entryId, const QString& appended = QString());
  // Waits until everything queued so far is on disk (or has failed).
  void flush();
  // The references of this run's alarm and warning entries among these ids of the
  // file (written ones only; the newest 50,000 are known).
  QList<qint64> references(const QList<qint64>& ids) const;
  // Entries dropped because the queue was full, since the store was made (any
  // thread: the metrics endpoint reads it).
  uint64_t droppedCount() const { return m_droppedTotal.load(std::memory_order_relaxed); }
  // The entries waiting for the disk and their bytes (the writer's batch included).
  std::pair<size_t, size_t> queued() const;

protected:
  bool event(QEvent* e) override;

signals:
  // A batch was written: the newest id now in the file, and the ids of entries
  // whose cleared or acknowledged fields or severity changed.
  void written(qint64 lastId, const QList<qint64>& changedIds);
  // failureText() changed.
  void failureChanged(const QString& failure);
  // The file was damaged and replaced by a new one: readers reopen it.
  void replaced();

private:
  struct Op {
    enum class Kind { Insert, Clear, Acknowledge, Raise } kind = Kind::Insert;
    JournalEntry entry;   // Insert; entry.id holds its reference until written
    QList<qint64> ids;    // Clear (one), Acknowledge, Raise (one)
    int64_t atMs = 0;     // Clear, Acknowledge
    QString by;           // Acknowledge; Raise: the words appended
    uint64_t number = 0;  // its place among the ops queued, for flush()
    size_t bytes = 0;     // Insert: what it holds in memory
    // Insert: coalesced changes of the entry's condition (1: none), the last one's
    // time and text.
    int changes = 1;
    int64_t lastMs = 0;
    QString lastText;

    static Op insert(JournalEntry e) {
      Op op;
      op.lastMs = e.timeMs;
      op.entry = std::move(e);
      return op;
    }
    static Op change(Kind kind, QList<qint64> ids, int64_t atMs, QString by = QString()) {
      Op op;
      op.kind = kind;
      op.ids = std::move(ids);
      op.atMs = atMs;
      op.by = std::move(by);
      return op;
    }
  };

  void enqueue(Op op);
  // Under m_mutex: queues the entry, coalesces it into a queued one of its row and
  // condition, or drops it (0) when the queue is full.
  int64_t admit(JournalEntry entry);
  // `failure`: why open() could not open the journal, or empty.
  void writerLoop(QString failure);
  // The lock and the connection, tried once: empty, or why not. A damaged file is
  // moved aside and a new one started (the writer then tells the readers).
  QString openJournal(JournalConnection& connection, bool fromWriter);
  void finishUnwritten(JournalConnection& connection, const std::vector<Op>& batch);
  // The file's id for a reference (0 while unknown) or for an id.
  int64_t fileIdOf(int64_t idOrReference) const;
  void remember(int64_t reference, int64_t id);
  bool writeBatch(JournalConnection& connection, const std::vector<Op>& ops, qint64& lastId,
                  QList<qint64>& changed);
  void prune(JournalConnection& connection);
  void pruneToSize(JournalConnection& connection);
  // Under m_mutex: queues an insert of the run's next entry; returns its reference.
  int64_t queueEntry(JournalEntry entry);
  void reportFailure(const QString& failure);
  // Writer thread: hands a report to the UI thread (see event()).
  void post(class WriterReport* report);

  QString m_path;
  QString m_failure;         // UI thread
  bool m_accepting = false;  // open succeeded; records are queued

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;      // the writer: work or stop
  std::condition_variable m_progress;  // flush(): a batch is done
  std::deque<Op> m_queue;
  uint64_t m_queuedSeq = 0;    // ops queued so far
  uint64_t m_doneSeq = 0;      // ops the writer has written or tried to
  uint64_t m_failedTries = 0;  // the writer's tries that failed
  uint64_t m_flushTarget = 0;  // flush() waits for the ops up to this one
  size_t m_heldEntries = 0;    // inserts queued or in the writer's batch
  size_t m_heldBytes = 0;
  uint64_t m_droppedPending = 0;  // dropped, not yet journaled
  std::atomic<uint64_t> m_droppedTotal{0};
  bool m_stop = false;
  std::chrono::steady_clock::time_point m_stopAt;  // when the end was asked for
  int64_t m_nextSeq = 1;  // under m_mutex: the run's next entry (the writer's too)
  int64_t m_run = 0;      // the run's number in the file: when it was opened
  JournalOptions m_options;
  // The wall clock and the steady one at the last entry timed now (UI thread, under
  // m_mutex): a difference of more than a minute is a jump of the wall clock.
  int64_t m_lastWallMs = 0;
  int64_t m_lastSteadyMs = 0;
  // This run's alarm and warning entries written: reference <-> id of the file.
  mutable std::mutex m_idsMutex;
  std::map<int64_t, int64_t> m_idOfReference;
  std::map<int64_t, int64_t> m_referenceOfId;
  std::unique_ptr<class QLockFile> m_lock;
  std::atomic<uint64_t> m_posted{0};  // release/acquire pair for the writer's reports
  std::thread m_writer;
};
