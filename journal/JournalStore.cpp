// The journal's store: the queue the UI thread fills and the writer thread that
// empties it into the SQLite file in batches.
#include "journal/JournalStore.h"

#include <chrono>
#include <cstdlib>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSqlQuery>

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
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    reportFailure(QStringLiteral("cannot create the folder %1").arg(folder));
    return false;
  }
  // One panel at a time: a second one would interleave its entries with ours.
  // Staleness only by a dead process, never by age: a panel runs for months.
  m_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
  m_lock->setStaleLockTime(0);
  if (!m_lock->tryLock(0)) {
    qint64 pid = 0;
    QString host, application;
    m_lock->getLockInfo(&pid, &host, &application);
    m_lock.reset();
    reportFailure(QStringLiteral("%1 is kept by another panel (process %2 on %3)")
                      .arg(path)
                      .arg(pid)
                      .arg(host.isEmpty() ? QStringLiteral("this machine") : host));
    return false;
  }
  // The file is checked and set up here, so a bad file is known at once; the
  // writer then opens its own connection.
  JournalConnection setup;
  if (!setup.open(path, JournalConnection::Mode::Write) && setup.isCorrupt()) {
    const QString aside = moveJournalAside(path);
    if (aside.isEmpty()) {
      reportFailure(setup.errorText() + QStringLiteral("; it could not be moved aside"));
      return false;
    }
    qCWarning(lcJournal).noquote() << QStringLiteral("%1; moved aside as %2, a new journal started")
                                          .arg(setup.errorText(), aside);
    setup.open(path, JournalConnection::Mode::Write);
  }
  if (!setup.errorText().isEmpty()) {
    reportFailure(setup.errorText());
    return false;
  }
  // A clock behind the journal's newest entry has jumped since the last run: the
  // first entry of this one says so.
  {
    QSqlQuery q(setup.database());
    if (q.exec(QStringLiteral("SELECT time_ms FROM journal ORDER BY id DESC LIMIT 1")) &&
        q.next()) {
      const int64_t newest = q.value(0).toLongLong();
      if (newest > journalNow() + ClockJumpMs) {
        m_lastWallMs = newest;
        m_lastSteadyMs = steadyMs();
      }
    }
  }
  setup.close();
  m_run = journalNow();

  qCInfo(lcJournal).noquote()
      << QStringLiteral("journal %1, entries kept %2 days").arg(path).arg(options.keepDays);
  m_accepting = true;
  m_writer = std::thread([this] { writerLoop(); });
  return true;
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
      queueEntry(std::move(jump));
    }
    m_lastWallMs = entry.timeMs;
    m_lastSteadyMs = steady;
  }
  const int64_t id = queueEntry(std::move(entry));
  const bool full = m_queue.size() >= BatchLimit;
  lock.unlock();
  if (full)
    m_wake.notify_one();
  return id;
}

int64_t JournalStore::queueEntry(JournalEntry entry) {
  const int64_t id = -m_nextSeq++;
  entry.id = id;
  m_queue.push_back(Op{Op::Kind::Insert, std::move(entry), {}, 0, {}});
  ++m_queuedSeq;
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
  enqueue({Op::Kind::Clear, {}, {qint64(alarmId)}, atMs, {}});
}

void JournalStore::acknowledge(const QList<qint64>& alarmIds, const QString& by, int64_t atMs) {
  enqueue({Op::Kind::Acknowledge, {}, alarmIds, atMs, by});
}

void JournalStore::enqueue(Op op) {
  std::lock_guard lock(m_mutex);
  if (!m_accepting)
    return;
  m_queue.push_back(std::move(op));
  ++m_queuedSeq;
}

void JournalStore::flush() {
  std::unique_lock lock(m_mutex);
  if (!m_writer.joinable())
    return;
  const uint64_t target = m_queuedSeq;
  m_flushWanted = true;
  m_wake.notify_one();
  m_progress.wait(lock, [&] { return m_doneSeq >= target; });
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

bool JournalStore::openWriter(JournalConnection& connection) {
  if (connection.open(m_path, JournalConnection::Mode::Write))
    return true;
  if (!connection.isCorrupt())
    return false;
  const QString aside = moveJournalAside(m_path);
  if (aside.isEmpty())
    return false;
  auto* report = new WriterReport(WriterReport::Kind::Replaced);
  report->text = QStringLiteral("%1; moved aside as %2, a new journal started")
                     .arg(connection.errorText(), aside);
  post(report);
  return connection.open(m_path, JournalConnection::Mode::Write);
}

void JournalStore::writerLoop() {
  JournalConnection connection;
  QString failure;
  auto setFailure = [this, &failure](const QString& now) {
    if (now == failure)
      return;
    failure = now;
    auto* report = new WriterReport(WriterReport::Kind::Failure);
    report->text = now;
    post(report);
  };
  if (!openWriter(connection))
    setFailure(connection.errorText());
  else
    prune(connection);
  auto nextPrune = std::chrono::steady_clock::now() + std::chrono::milliseconds(DayMs);

  for (;;) {
    std::vector<Op> ops;
    bool stopping = false;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait_for(lock, FlushInterval,
                      [this] { return m_stop || m_flushWanted || m_queue.size() >= BatchLimit; });
      m_flushWanted = false;
      stopping = m_stop;
      ops.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
      m_queue.clear();
    }
    if (!ops.empty()) {
      qint64 lastId = 0;
      QList<qint64> changed;
      bool ok = connection.database().isOpen() || openWriter(connection);
      if (ok) {
        ok = writeBatch(connection, ops, lastId, changed);
        // A file found damaged while writing is replaced, and the batch goes
        // into the new one.
        if (!ok && connection.isCorrupt()) {
          connection.close();
          ok = openWriter(connection) && writeBatch(connection, ops, lastId, changed);
        }
      }
      setFailure(ok ? QString() : connection.errorText());
      if (ok) {
        auto* report = new WriterReport(WriterReport::Kind::Written);
        report->lastId = lastId;
        report->changed = changed;
        post(report);
      }
    }
    {
      std::lock_guard lock(m_mutex);
      m_doneSeq += ops.size();
    }
    m_progress.notify_all();
    if (stopping) {
      std::lock_guard lock(m_mutex);
      if (m_queue.empty())
        break;
    }
    if (std::chrono::steady_clock::now() >= nextPrune && connection.database().isOpen()) {
      prune(connection);
      nextPrune = std::chrono::steady_clock::now() + std::chrono::milliseconds(DayMs);
    }
  }
  // Leaves the file without a -wal beside it where no other connection reads.
  if (connection.database().isOpen())
    QSqlQuery(connection.database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  connection.close();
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
  // Written ids are remembered once the transaction is in.
  std::vector<std::pair<int64_t, int64_t>> written;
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
        ok = insertEntry(op.entry) || failed(insert);
        break;
      case Op::Kind::Clear: {
        const int64_t id = fileIdOf(op.ids.constFirst());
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
            if (const int64_t fileId = fileIdOf(id))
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
