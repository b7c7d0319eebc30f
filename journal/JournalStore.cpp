// The journal's store: the queue the UI thread fills and the writer thread that
// empties it into the SQLite file in batches.
#include "journal/JournalStore.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <sys/stat.h>

#include "journal/JournalCsv.h"
#include "journal/JournalDatabase.h"

// The journal: cannot be opened or written, moved aside, pruned (QT_LOGGING_RULES
// filters it as the panel's other categories, e.g. "qsw.journal.info=false").
Q_LOGGING_CATEGORY(lcJournal, "qsw.journal", QtInfoMsg)

namespace {

// Longest time an entry waits in the queue: what a killed program can lose.
constexpr auto FlushInterval = std::chrono::milliseconds(250);
// A queue this long is written at once, so a burst never piles up.
constexpr size_t BatchLimit = 2000;
constexpr int64_t DayMs = 24LL * 3600 * 1000;
// A wall clock further off than this from the steady one has been set.
constexpr int64_t ClockJumpMs = 60 * 1000;

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Old entries are deleted in slices, so a first prune of a large file does not
// keep one huge transaction open.
constexpr int PruneSlice = 20000;
// Alarm and warning entries of a run whose reference is remembered.
constexpr size_t KnownReferences = 50000;
// A failed batch is tried again after this, twice as long each time up to the
// longest pause.
constexpr std::chrono::milliseconds FirstRetryPause{250};
constexpr std::chrono::milliseconds LongestRetryPause{8000};
// How far back in the queue a change looks for its condition's entry.
constexpr size_t CoalesceWindow = 4096;

// What an entry holds in memory while it waits, roughly.
size_t entryBytes(const JournalEntry& e) {
  return sizeof(JournalEntry) + 64 +
         size_t(e.address.size() + e.name.size() + e.text.size() + e.acknowledgedBy.size()) * 2;
}

// The condition whose changes may be coalesced: the pairs of on and off events and
// the link's states count as one each; the panel's and the journal's own entries
// and acknowledgements never are.
std::optional<int> coalescedCondition(JournalCode code) {
  switch (code) {
    case JournalCode::PanelStarted:
    case JournalCode::PanelEnded:
    case JournalCode::Acknowledged:
    case JournalCode::ClockJumped:
    case JournalCode::EntriesDropped:
      return std::nullopt;
    case JournalCode::Connected:
    case JournalCode::CannotConnect:
    case JournalCode::NoValidReply:
    case JournalCode::Lost:
      return int(JournalCode::Connected);
    case JournalCode::LinkBoxCleared:
      return int(JournalCode::LinkBoxTicked);
    case JournalCode::FanAlarmOff:
      return int(JournalCode::FanAlarmOn);
    case JournalCode::TemperatureAlarmOff:
      return int(JournalCode::TemperatureAlarmOn);
    case JournalCode::SignalBack:
      return int(JournalCode::SignalLost);
    case JournalCode::SupplyBack:
      return int(JournalCode::SupplyLost);
    case JournalCode::BypassOff:
      return int(JournalCode::BypassOn);
    case JournalCode::AutoOff:
      return int(JournalCode::AutoOn);
    case JournalCode::GpiOff:
      return int(JournalCode::GpiOn);
    case JournalCode::LinkAlarmOff:
      return int(JournalCode::LinkAlarmOn);
    case JournalCode::Unshelved:
      return int(JournalCode::Shelved);
    case JournalCode::BackInService:
      return int(JournalCode::OutOfService);
    default:
      return int(code);
  }
}

QString sqlError(const QSqlQuery& q) {
  const QSqlError e = q.lastError();
  return e.databaseText().isEmpty() ? e.driverText() : e.databaseText();
}

const QEvent::Type WriterReportType = QEvent::Type(QEvent::registerEventType());

}  // namespace

// What the writer thread tells the UI thread: a batch written, the failure text
// changed, or the file replaced after damage.
class WriterReport : public QEvent {
public:
  enum class Kind { Written, Failure, Replaced };
  explicit WriterReport(Kind kind) : QEvent(WriterReportType), kind(kind) {}
  Kind kind;
  qint64 lastId = 0;
  QList<qint64> changed;
  QString text;  // Failure: the new failure text; Replaced: the line to log
};

JournalStore::JournalStore(QObject* parent) : QObject(parent) {}

JournalStore::~JournalStore() {
  if (!m_writer.joinable())
    return;
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_stopAt = std::chrono::steady_clock::now();
  }
  m_wake.notify_all();
  m_writer.join();
}

bool JournalStore::open(const QString& path, int keepDays) {
  JournalOptions options;
  options.keepDays = keepDays;
  return open(path, options);
}

bool JournalStore::open(const QString& path, const JournalOptions& options) {
  m_path = path;
  m_options = options;
  // The file is checked and set up here, so a bad file is known at once; the
  // writer then opens its own connection, and tries again later where this failed.
  JournalConnection setup;
  const QString error = openJournal(setup, false);
  if (error.isEmpty()) {
    // A clock behind the journal's newest entry has jumped since the last run: the
    // first entry of this one says so.
    QSqlQuery q(setup.database());
    if (q.exec(QStringLiteral("SELECT time_ms FROM journal ORDER BY id DESC LIMIT 1")) &&
        q.next()) {
      const int64_t newest = q.value(0).toLongLong();
      if (newest > journalNow() + ClockJumpMs) {
        m_lastWallMs = newest;
        m_lastSteadyMs = steadyMs();
      }
    }
    q.finish();
    qCInfo(lcJournal).noquote()
        << QStringLiteral("journal %1, entries kept %2 days").arg(path).arg(options.keepDays);
  } else {
    reportFailure(error);
  }
  setup.close();
  m_run = journalNow();
  m_accepting = true;
  m_writer = std::thread([this, error] { writerLoop(error); });
  return error.isEmpty();
}

QString JournalStore::openJournal(JournalConnection& connection, bool fromWriter) {
  const QString folder = QFileInfo(m_path).absolutePath();
  if (!QDir().mkpath(folder))
    return QStringLiteral("cannot create the folder %1").arg(folder);
  // Nothing beside a file that is not ours, not even the lock.
  if (const QString refusal = journalPathRefusal(m_path); !refusal.isEmpty())
    return refusal;
  // One panel at a time: a second one would interleave its entries with ours.
  // Staleness only by a dead process, never by age: a panel runs for months.
  if (!m_lock) {
    auto lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
      qint64 pid = 0;
      QString host, application;
      lock->getLockInfo(&pid, &host, &application);
      return QStringLiteral("%1 is kept by another panel (process %2 on %3)")
          .arg(m_path)
          .arg(pid)
          .arg(host.isEmpty() ? QStringLiteral("this machine") : host);
    }
    m_lock = std::move(lock);
  }
  if (connection.open(m_path, JournalConnection::Mode::Write))
    return QString();
  if (!connection.isCorrupt())
    return connection.errorText();
  const QString aside = moveJournalAside(m_path);
  if (aside.isEmpty())
    return connection.errorText() + QStringLiteral("; it could not be moved aside");
  qCWarning(lcJournal).noquote() << QStringLiteral("%1; moved aside as %2, a new journal started")
                                        .arg(connection.errorText(), aside);
  if (fromWriter)
    post(new WriterReport(WriterReport::Kind::Replaced));
  return connection.open(m_path, JournalConnection::Mode::Write) ? QString()
                                                                 : connection.errorText();
}

int64_t JournalStore::record(JournalEntry entry) {
  const bool timedNow = entry.timeMs == 0;
  if (timedNow)
    entry.timeMs = journalNow();
  std::unique_lock lock(m_mutex);
  if (!m_accepting)
    return 0;
  if (timedNow) {
    // What the wall clock would say had it run with the steady one since the last
    // entry: further off than a minute, it was set (or an RTC or VM restore did).
    const int64_t steady = steadyMs();
    const int64_t expected = m_lastWallMs + (steady - m_lastSteadyMs);
    if (m_lastWallMs != 0 && std::abs(entry.timeMs - expected) > ClockJumpMs) {
      JournalEntry jump;
      jump.timeMs = entry.timeMs;
      jump.code = JournalCode::ClockJumped;
      jump.severity = defaultSeverity(jump.code);
      jump.text = QString::fromUtf8("Часы переведены: %1 -> %2")
                      .arg(journalTimeText(expected), journalTimeText(entry.timeMs));
      qCWarning(lcJournal).noquote()
          << QStringLiteral("the wall clock jumped from %1 to %2")
                 .arg(journalTimeText(expected), journalTimeText(entry.timeMs));
      admit(std::move(jump));
    }
    m_lastWallMs = entry.timeMs;
    m_lastSteadyMs = steady;
  }
  const int64_t id = admit(std::move(entry));
  const bool full = m_queue.size() >= BatchLimit;
  lock.unlock();
  if (full)
    m_wake.notify_one();
  return id;
}

int64_t JournalStore::admit(JournalEntry entry) {
  const size_t bytes = entryBytes(entry);
  if (m_heldEntries < QueueEntryLimit && m_heldBytes + bytes <= QueueByteLimit)
    return queueEntry(std::move(entry));
  // Full: the newest queued entry of the same row and condition takes this change.
  if (const std::optional<int> condition = coalescedCondition(entry.code)) {
    size_t looked = 0;
    for (auto it = m_queue.rbegin(); it != m_queue.rend() && looked < CoalesceWindow;
         ++it, ++looked) {
      Op& op = *it;
      if (op.kind != Op::Kind::Insert || op.entry.row != entry.row ||
          coalescedCondition(op.entry.code) != condition)
        continue;
      ++op.changes;
      op.lastMs = entry.timeMs;
      const size_t grown =
          size_t(std::max<qsizetype>(0, entry.text.size() - op.lastText.size())) * 2;
      op.bytes += grown;
      m_heldBytes += grown;
      op.lastText = entry.text;
      op.entry.severity = std::min(op.entry.severity, entry.severity);  // Alarm first
      return op.entry.id;
    }
  }
  if (m_droppedPending++ == 0)
    qCWarning(lcJournal).noquote()
        << QStringLiteral(
               "journal %1: the queue is full (%2 entries, %3 bytes waiting for the "
               "disk); entries are coalesced or dropped, and counted")
               .arg(m_path)
               .arg(m_heldEntries)
               .arg(m_heldBytes);
  m_droppedTotal.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int64_t JournalStore::queueEntry(JournalEntry entry) {
  const int64_t id = -m_nextSeq++;
  entry.id = id;
  Op op = Op::insert(std::move(entry));
  op.number = ++m_queuedSeq;
  op.bytes = entryBytes(op.entry);
  ++m_heldEntries;
  m_heldBytes += op.bytes;
  m_queue.push_back(std::move(op));
  return id;
}

int64_t JournalStore::record(JournalCode code, int row, const QString& address, const QString& name,
                             const QString& text) {
  JournalEntry e;
  e.code = code;
  e.severity = defaultSeverity(code);
  e.row = row;
  e.address = address;
  e.name = name;
  e.text = text;
  return record(std::move(e));
}

void JournalStore::markCleared(int64_t alarmId, int64_t atMs) {
  enqueue(Op::change(Op::Kind::Clear, {qint64(alarmId)}, atMs));
}

void JournalStore::acknowledge(const QList<qint64>& alarmIds, const QString& by, int64_t atMs) {
  enqueue(Op::change(Op::Kind::Acknowledge, alarmIds, atMs, by));
}

void JournalStore::raiseToAlarm(int64_t entryId, const QString& appended) {
  enqueue(Op::change(Op::Kind::Raise, {qint64(entryId)}, 0, appended));
}

// Clearing, acknowledging and raising are few and small, and never dropped.
void JournalStore::enqueue(Op op) {
  std::lock_guard lock(m_mutex);
  if (!m_accepting)
    return;
  op.number = ++m_queuedSeq;
  m_queue.push_back(std::move(op));
}

void JournalStore::flush() {
  std::unique_lock lock(m_mutex);
  if (!m_writer.joinable())
    return;
  const uint64_t target = m_queuedSeq;
  const uint64_t failed = m_failedTries;
  m_flushTarget = std::max(m_flushTarget, target);
  m_wake.notify_one();
  m_progress.wait(lock, [&] { return m_doneSeq >= target || m_failedTries > failed || m_stop; });
}

std::pair<size_t, size_t> JournalStore::queued() const {
  std::lock_guard lock(m_mutex);
  return {m_heldEntries, m_heldBytes};
}

// Runs on the UI thread; the writer posts here.
void JournalStore::reportFailure(const QString& failure) {
  if (failure == m_failure)
    return;
  if (failure.isEmpty())
    qCInfo(lcJournal).noquote() << QStringLiteral("journal %1 is written again").arg(m_path);
  else
    qCWarning(lcJournal).noquote()
        << QStringLiteral("journal not written, the panel goes on without it: %1").arg(failure);
  m_failure = failure;
  emit failureChanged(m_failure);
}

// The posted report is the only thing the writer hands over; the atomic pair
// makes the hand-over visible to the thread sanitizer, which cannot see the lock
// inside Qt's event queue.
void JournalStore::post(WriterReport* report) {
  m_posted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, report);
}

bool JournalStore::event(QEvent* e) {
  m_posted.load(std::memory_order_acquire);  // before the first look at a report
  if (e->type() != WriterReportType)
    return QObject::event(e);
  auto* report = static_cast<WriterReport*>(e);
  switch (report->kind) {
    case WriterReport::Kind::Written:
      emit written(report->lastId, report->changed);
      break;
    case WriterReport::Kind::Failure:
      reportFailure(report->text);
      break;
    case WriterReport::Kind::Replaced:
      qCWarning(lcJournal).noquote() << report->text;
      emit replaced();
      break;
  }
  return true;
}

// ---- writer thread

namespace {

// The file a path names now: device and inode, or none.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

}  // namespace

void JournalStore::writerLoop(QString failure) {
  using Clock = std::chrono::steady_clock;
  JournalConnection connection;
  auto setFailure = [this, &failure](const QString& now) {
    if (now == failure)
      return;
    failure = now;
    auto* report = new WriterReport(WriterReport::Kind::Failure);
    report->text = now;
    post(report);
  };
  std::optional<std::pair<dev_t, ino_t>> identity;
  Clock::time_point nextOpen = Clock::now();  // opened at once: open() released its own
  Clock::time_point nextTry = Clock::now();   // the failed batch's next try
  Clock::duration pause = Clock::duration::zero();
  Clock::time_point nextCheck = Clock::now() + m_options.checkFileEvery;
  Clock::time_point nextPrune = Clock::now();
  std::optional<Clock::time_point> deadline;  // set once stopping
  std::vector<Op> batch;                      // taken from the queue, not yet written

  auto openNow = [&] {
    const QString error = openJournal(connection, true);
    setFailure(error);
    if (!error.isEmpty()) {
      nextOpen = Clock::now() + m_options.retryOpenEvery;
      return false;
    }
    identity = fileIdentity(m_path);
    if (Clock::now() >= nextPrune) {
      prune(connection);
      nextPrune = Clock::now() + std::chrono::milliseconds(DayMs);
    }
    pruneToSize(connection);
    return true;
  };

  for (;;) {
    bool flushing = false;
    {
      std::unique_lock lock(m_mutex);
      const Clock::time_point wakeAt =
          Clock::now() + (batch.empty()
                              ? FlushInterval
                              : std::max(Clock::duration(FlushInterval), nextTry - Clock::now()));
      m_wake.wait_until(lock, wakeAt, [&] {
        return m_stop || m_doneSeq < m_flushTarget ||
               (batch.empty() && m_queue.size() >= BatchLimit);
      });
      if (m_stop && !deadline)
        deadline = m_stopAt + ShutdownLimit;
      flushing = m_doneSeq < m_flushTarget;
      // A batch that failed is tried again whole before anything newer is taken.
      if (batch.empty()) {
        const size_t n = std::min(m_queue.size(), BatchLimit);
        batch.assign(std::make_move_iterator(m_queue.begin()),
                     std::make_move_iterator(m_queue.begin() + qsizetype(n)));
        m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(n));
        if (m_droppedPending > 0) {
          JournalEntry dropped;
          dropped.timeMs = journalNow();
          dropped.code = JournalCode::EntriesDropped;
          dropped.severity = defaultSeverity(dropped.code);
          dropped.text = QString::fromUtf8(
                             "Потеряно записей журнала: %1 (очередь записи "
                             "переполнена)")
                             .arg(m_droppedPending);
          m_droppedPending = 0;
          dropped.id = -m_nextSeq++;
          Op op = Op::insert(std::move(dropped));
          op.number = batch.empty() ? m_doneSeq : batch.back().number;
          batch.push_back(std::move(op));
        }
      }
    }
    const bool stopping = deadline.has_value();
    const Clock::time_point now = Clock::now();

    bool tried = false, ok = false;
    if (!connection.database().isOpen() && (now >= nextOpen || stopping || flushing) &&
        !(stopping && now >= *deadline))
      openNow();
    if (!batch.empty()) {
      if (!connection.database().isOpen()) {
        tried = true;  // no journal to write to: flush() need not wait for it
      } else if (now >= nextTry || stopping || flushing) {
        tried = true;
        // At the end, no busy wait runs past the limit.
        if (stopping)
          QSqlQuery(connection.database())
              .exec(
                  QStringLiteral("PRAGMA busy_timeout=%1")
                      .arg(std::max<qint64>(
                          10, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now)
                                  .count())));
        qint64 lastId = 0;
        QList<qint64> changed;
        ok = writeBatch(connection, batch, lastId, changed);
        // A file found damaged while writing is replaced, and the batch goes into
        // the new one.
        if (!ok && connection.isCorrupt()) {
          connection.close();
          ok = openNow() && writeBatch(connection, batch, lastId, changed);
        }
        if (m_options.slowBatchesForTest.count() > 0)
          std::this_thread::sleep_for(m_options.slowBatchesForTest);
        setFailure(ok ? QString() : connection.errorText());
        if (ok) {
          auto* report = new WriterReport(WriterReport::Kind::Written);
          report->lastId = lastId;
          report->changed = changed;
          post(report);
          pause = Clock::duration::zero();
        } else {
          // A full disk or another program's lock: the same batch again later.
          pause = std::clamp<Clock::duration>(pause * 2, FirstRetryPause, LongestRetryPause);
          nextTry = Clock::now() + pause;
          if (stopping)
            std::this_thread::sleep_for(std::min<Clock::duration>(
                FirstRetryPause,
                std::max<Clock::duration>(Clock::duration::zero(), *deadline - Clock::now())));
        }
      }
    }
    {
      std::lock_guard lock(m_mutex);
      if (tried && !batch.empty())
        m_doneSeq = std::max(m_doneSeq, batch.back().number);
      if (tried && !ok) {
        ++m_failedTries;
        m_flushTarget = 0;  // flush() has its answer: it failed
      }
      if (ok) {
        for (const Op& op : batch) {
          if (op.kind == Op::Kind::Insert && op.bytes > 0) {
            --m_heldEntries;
            m_heldBytes -= std::min(m_heldBytes, op.bytes);
          }
        }
        batch.clear();
      }
    }
    m_progress.notify_all();

    if (stopping) {
      bool empty = false;
      {
        std::lock_guard lock(m_mutex);
        empty = batch.empty() && m_queue.empty() && m_droppedPending == 0;
      }
      if (empty)
        break;
      if (Clock::now() >= *deadline || !connection.database().isOpen()) {
        finishUnwritten(connection, batch);
        break;
      }
    }

    // Deleted or replaced under the panel (a clean-up script, a restore): the
    // entries would go into a file nobody sees; a new one is started instead.
    if (connection.database().isOpen() && Clock::now() >= nextCheck) {
      nextCheck = Clock::now() + m_options.checkFileEvery;
      if (fileIdentity(m_path) != identity) {
        qCWarning(lcJournal).noquote()
            << QStringLiteral(
                   "journal %1 was deleted or replaced while in use; a new one is "
                   "started in its place")
                   .arg(m_path);
        connection.close();
        if (openNow())
          post(new WriterReport(WriterReport::Kind::Replaced));
      } else {
        pruneToSize(connection);
      }
    }
    if (connection.database().isOpen() && Clock::now() >= nextPrune) {
      prune(connection);
      nextPrune = Clock::now() + std::chrono::milliseconds(DayMs);
    }
  }
  // Leaves the file without a -wal beside it where no other connection reads.
  if (connection.database().isOpen())
    QSqlQuery(connection.database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  connection.close();
}

// The end came before the disk took everything: the count goes into the journal
// if the file takes one more entry at once, and into the event log in any case.
void JournalStore::finishUnwritten(JournalConnection& connection, const std::vector<Op>& batch) {
  uint64_t unwritten = 0;
  {
    std::lock_guard lock(m_mutex);
    for (const std::deque<Op>::value_type& op : m_queue)
      unwritten += op.kind == Op::Kind::Insert ? uint64_t(op.changes) : 0;
    unwritten += m_droppedPending;
    m_queue.clear();
    m_droppedPending = 0;
  }
  for (const Op& op : batch)
    unwritten += op.kind == Op::Kind::Insert ? uint64_t(op.changes) : 0;
  if (!connection.database().isOpen()) {
    // Its failure has had its warning.
    qCInfo(lcJournal).noquote() << QStringLiteral("journal %1: %2 entries not written, no journal")
                                       .arg(m_path)
                                       .arg(unwritten);
    return;
  }
  qCWarning(lcJournal).noquote()
      << QStringLiteral(
             "journal %1: %2 entries not written at the end (the disk did not take "
             "them within %3 s)")
             .arg(m_path)
             .arg(unwritten)
             .arg(ShutdownLimit.count() / 1000.0);
  QSqlQuery(connection.database()).exec(QStringLiteral("PRAGMA busy_timeout=200"));
  JournalEntry lost;
  lost.timeMs = journalNow();
  lost.code = JournalCode::EntriesDropped;
  lost.severity = defaultSeverity(lost.code);
  lost.text = QString::fromUtf8("Не записано при завершении: %1 записей журнала").arg(unwritten);
  {
    std::lock_guard lock(m_mutex);
    lost.id = -m_nextSeq++;
  }
  std::vector<Op> last;
  last.push_back(Op::insert(std::move(lost)));
  qint64 lastId = 0;
  QList<qint64> changed;
  writeBatch(connection, last, lastId, changed);
}

bool JournalStore::writeBatch(JournalConnection& connection, const std::vector<Op>& ops,
                              qint64& lastId, QList<qint64>& changed) {
  QSqlDatabase db = connection.database();
  auto failed = [&](const QSqlQuery& q) {
    connection.setError(QStringLiteral("cannot write %1: %2").arg(m_path, sqlError(q)),
                        isJournalCorruption(q.lastError()));
    return false;
  };
  if (!db.transaction()) {
    connection.setError(
        QStringLiteral("cannot write %1: %2").arg(m_path, db.lastError().databaseText()),
        isJournalCorruption(db.lastError()));
    return false;
  }
  QSqlQuery insert(db);
  insert.prepare(
      QStringLiteral("INSERT INTO journal (time_ms, row, address, name, code, severity, text, "
                     "cleared_ms, acknowledged_ms, acknowledged_by, run, seq) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  // Written ids are remembered once the transaction is in; a change of an entry
  // written in this same batch finds it here.
  std::vector<std::pair<int64_t, int64_t>> written;
  const auto idOf = [&](int64_t idOrReference) {
    for (const auto& [reference, id] : written)
      if (reference == idOrReference)
        return id;
    return fileIdOf(idOrReference);
  };
  auto insertEntry = [&](const JournalEntry& e) {
    insert.bindValue(0, qint64(e.timeMs));
    insert.bindValue(1, e.row);
    insert.bindValue(2, e.address.isNull() ? QString(QLatin1String("")) : e.address);
    insert.bindValue(3, e.name.isNull() ? QString(QLatin1String("")) : e.name);
    insert.bindValue(4, journalCodeName(e.code));
    insert.bindValue(5, journalSeverityName(e.severity));
    insert.bindValue(6, e.text.isNull() ? QString(QLatin1String("")) : e.text);
    insert.bindValue(7, e.clearedAtMs ? QVariant(qint64(e.clearedAtMs)) : QVariant());
    insert.bindValue(8, e.acknowledgedAtMs ? QVariant(qint64(e.acknowledgedAtMs)) : QVariant());
    insert.bindValue(9, e.acknowledgedBy.isEmpty() ? QVariant() : QVariant(e.acknowledgedBy));
    insert.bindValue(10, qint64(m_run));
    insert.bindValue(11, qint64(-e.id));
    if (!insert.exec())
      return false;
    const int64_t id = insert.lastInsertId().toLongLong();
    lastId = std::max<qint64>(lastId, id);
    if (e.severity != JournalSeverity::Info)
      written.emplace_back(e.id, id);
    return true;
  };

  bool ok = true;
  for (const Op& op : ops) {
    QSqlQuery q(db);
    switch (op.kind) {
      case Op::Kind::Insert:
        if (op.changes > 1) {
          // "N changes between T1 and T2", then the last change's own words.
          JournalEntry merged = op.entry;
          merged.code = JournalCode::ChangesCoalesced;
          merged.text =
              QStringLiteral("%1 changes between %2 and %3: %4")
                  .arg(op.changes)
                  .arg(journalTimeText(op.entry.timeMs), journalTimeText(op.lastMs), op.lastText);
          ok = insertEntry(merged) || failed(insert);
        } else {
          ok = insertEntry(op.entry) || failed(insert);
        }
        break;
      case Op::Kind::Clear: {
        const int64_t id = idOf(op.ids.constFirst());
        if (id == 0)
          break;  // never written
        q.prepare(QStringLiteral(
            "UPDATE journal SET cleared_ms = ? WHERE id = ? AND cleared_ms IS NULL"));
        q.addBindValue(qint64(op.atMs));
        q.addBindValue(qint64(id));
        ok = q.exec() || failed(q);
        if (ok && q.numRowsAffected() > 0)
          changed << id;
        break;
      }
      case Op::Kind::Acknowledge: {
        QString select = QStringLiteral(
                             "SELECT %1 FROM journal"
                             " WHERE severity = 'alarm' AND acknowledged_ms IS NULL")
                             .arg(QLatin1String(JournalColumns));
        if (!op.ids.isEmpty()) {
          QStringList ids;
          for (qint64 id : op.ids)
            if (const int64_t fileId = idOf(id))
              ids << QString::number(fileId);
          if (ids.isEmpty())
            break;  // none written: nothing to acknowledge, not everything
          select += QStringLiteral(" AND id IN (%1)").arg(ids.join(QLatin1Char(',')));
        }
        std::vector<JournalEntry> alarms;
        if (!(q.exec(select) || failed(q))) {
          ok = false;
          break;
        }
        while (q.next())
          alarms.push_back(journalEntryAt(q));
        q.finish();
        QSqlQuery update(db);
        update.prepare(QStringLiteral(
            "UPDATE journal SET acknowledged_ms = ?, acknowledged_by = ? WHERE id = ?"));
        for (const JournalEntry& a : alarms) {
          update.bindValue(0, qint64(op.atMs));
          update.bindValue(1, op.by);
          update.bindValue(2, qint64(a.id));
          if (!update.exec()) {
            ok = failed(update);
            break;
          }
          changed << a.id;
          JournalEntry ack;
          {
            std::lock_guard lock(m_mutex);
            ack.id = -m_nextSeq++;
          }
          ack.timeMs = op.atMs;
          ack.row = a.row;
          ack.address = a.address;
          ack.name = a.name;
          ack.code = JournalCode::Acknowledged;
          ack.severity = JournalSeverity::Info;
          ack.text = QString::fromUtf8("Квитировано (%1): %2").arg(op.by, a.text);
          if (!insertEntry(ack)) {
            ok = failed(insert);
            break;
          }
        }
        break;
      }
      case Op::Kind::Raise: {
        const int64_t id = idOf(op.ids.constFirst());
        if (id == 0)
          break;  // never written
        // Guarded, so a raise given twice, or of an entry that is no warning,
        // changes nothing.
        q.prepare(
            QStringLiteral("UPDATE journal SET severity = 'alarm', text = text || ?"
                           " WHERE id = ? AND severity = 'warning'"));
        q.addBindValue(op.by.isNull() ? QString(QLatin1String("")) : op.by);
        q.addBindValue(qint64(id));
        ok = q.exec() || failed(q);
        if (ok && q.numRowsAffected() > 0)
          changed << id;
        break;
      }
    }
    if (!ok)
      break;
  }
  if (ok && !db.commit()) {
    connection.setError(
        QStringLiteral("cannot write %1: %2").arg(m_path, db.lastError().databaseText()),
        isJournalCorruption(db.lastError()));
    ok = false;
  }
  if (!ok) {
    db.rollback();
    return false;
  }
  for (const auto& [reference, id] : written)
    remember(reference, id);
  return true;
}

int64_t JournalStore::fileIdOf(int64_t idOrReference) const {
  if (idOrReference > 0)
    return idOrReference;
  std::lock_guard lock(m_idsMutex);
  const auto it = m_idOfReference.find(idOrReference);
  return it == m_idOfReference.end() ? 0 : it->second;
}

void JournalStore::remember(int64_t reference, int64_t id) {
  std::lock_guard lock(m_idsMutex);
  m_idOfReference[reference] = id;
  m_referenceOfId[id] = reference;
  // References count down, so the oldest has the largest value.
  if (m_idOfReference.size() > KnownReferences) {
    const auto oldest = std::prev(m_idOfReference.end());
    m_referenceOfId.erase(oldest->second);
    m_idOfReference.erase(oldest);
  }
}

QList<qint64> JournalStore::references(const QList<qint64>& ids) const {
  QList<qint64> found;
  std::lock_guard lock(m_idsMutex);
  for (qint64 id : ids)
    if (const auto it = m_referenceOfId.find(id); it != m_referenceOfId.end())
      found << it->second;
  return found;
}

// Pages in use, not the file's size: SQLite reuses the pages of removed entries,
// so the file stops growing at the bound rather than shrinking to it.
void JournalStore::pruneToSize(JournalConnection& connection) {
  QSqlQuery q(connection.database());
  auto number = [&](const char* sql) -> qint64 {
    if (!q.exec(QLatin1String(sql)) || !q.next())
      return -1;
    const qint64 n = q.value(0).toLongLong();
    q.finish();
    return n;
  };
  const qint64 pages = number("PRAGMA page_count");
  const qint64 freePages = number("PRAGMA freelist_count");
  const qint64 pageSize = number("PRAGMA page_size");
  const qint64 entries = number("SELECT count(*) FROM journal");
  if (pages < 0 || freePages < 0 || pageSize <= 0 || entries <= 0)
    return;
  const qint64 used = (pages - freePages) * pageSize;
  if (used <= m_options.maxBytes)
    return;
  // Down to nine tenths of the bound, so this is not needed again at once.
  const double share = double(used - m_options.maxBytes * 9 / 10) / double(used);
  const qint64 remove = std::clamp<qint64>(qint64(double(entries) * share) + 1, 1, entries - 1);
  q.prepare(
      QStringLiteral("DELETE FROM journal WHERE id IN "
                     "(SELECT id FROM journal ORDER BY id LIMIT ?)"));
  q.addBindValue(remove);
  if (!q.exec()) {
    qCWarning(lcJournal).noquote()
        << QStringLiteral("journal %1: old entries not removed: %2").arg(m_path, sqlError(q));
    return;
  }
  qCWarning(lcJournal).noquote()
      << QStringLiteral("journal %1 holds %2 MB, more than %3 MB: the %4 oldest entries removed")
             .arg(m_path)
             .arg(double(used) / (1024 * 1024), 0, 'f', 1)
             .arg(double(m_options.maxBytes) / (1024 * 1024), 0, 'f', 1)
             .arg(q.numRowsAffected());
}

void JournalStore::prune(JournalConnection& connection) {
  QSqlQuery q(connection.database());
  auto number = [&](const QString& sql, const QVariantList& values = {}) -> std::optional<qint64> {
    q.prepare(sql);
    for (const QVariant& v : values)
      q.addBindValue(v);
    if (!q.exec() || !q.next())
      return std::nullopt;
    const qint64 n = q.value(0).toLongLong();
    q.finish();
    return n;
  };
  const int keepDays = m_options.keepDays;
  auto failed = [&] {
    qCWarning(lcJournal).noquote()
        << QStringLiteral("journal %1: old entries not removed: %2").arg(m_path, sqlError(q));
  };
  // Counted back from the newest entry written, never from a clock ahead of it;
  // what goes is the oldest entries in the order written, up to the first one
  // young enough, so entries written under a clock behind go last, not first.
  const auto newest =
      number(QStringLiteral("SELECT time_ms FROM journal ORDER BY id DESC LIMIT 1"));
  if (!newest) {
    if (q.lastError().isValid())
      failed();
    return;  // empty
  }
  const qint64 before = std::min<qint64>(*newest, journalNow()) - keepDays * DayMs;
  const auto boundary =
      number(QStringLiteral("SELECT MIN(id) FROM journal WHERE time_ms >= ?"), {before});
  const auto total = number(QStringLiteral("SELECT count(*) FROM journal"));
  const auto old =
      boundary ? number(QStringLiteral("SELECT count(*) FROM journal WHERE id < ?"), {*boundary})
               : std::nullopt;
  if (!boundary || !total || !old) {
    failed();
    return;
  }
  if (*old == 0)
    return;
  if (*old * 2 > *total && !m_options.pruneBeyondHalf) {
    qCWarning(lcJournal).noquote()
        << QStringLiteral(
               "journal %1: %2 of %3 entries are older than %4 days, more than half; none "
               "removed (--journal-prune-all removes them)")
               .arg(m_path)
               .arg(*old)
               .arg(*total)
               .arg(keepDays);
    return;
  }
  q.prepare(QStringLiteral("DELETE FROM journal WHERE id IN "
                           "(SELECT id FROM journal WHERE id < ? ORDER BY id LIMIT %1)")
                .arg(PruneSlice));
  qint64 removed = 0;
  for (;;) {
    q.addBindValue(*boundary);
    if (!q.exec()) {
      failed();
      break;
    }
    const int n = q.numRowsAffected();
    removed += n;
    if (n < PruneSlice)
      break;
  }
  if (removed > 0)
    qCWarning(lcJournal).noquote()
        << QStringLiteral("journal %1: %2 entries older than %3 days removed")
               .arg(m_path)
               .arg(removed)
               .arg(keepDays);
}
