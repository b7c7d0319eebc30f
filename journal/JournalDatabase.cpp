// The journal's file, schema and connections.
#include "journal/JournalDatabase.h"

#include <atomic>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1: the entries; 2: with the run and its sequence (run, seq); 3: the alarm holds.
constexpr int SchemaVersion = 3;

// Shelved alarms and rows out of service while they last (journal/AlarmHolds.h).
const char* const AlarmHoldsStatement =
    "CREATE TABLE alarm_holds ("
    " kind TEXT NOT NULL,"
    " row INTEGER NOT NULL,"
    " condition TEXT NOT NULL,"
    " since_ms INTEGER NOT NULL,"
    " until_ms INTEGER NOT NULL,"
    " reason TEXT NOT NULL,"
    " login TEXT NOT NULL,"
    " PRIMARY KEY (kind, row, condition))";

// What brings a journal of an older schema to this one, by the schema it has.
struct Migration {
  int from;
  const char* statement;
};
const Migration Migrations[] = {
    {1, "ALTER TABLE journal ADD COLUMN run INTEGER"},
    {1, "ALTER TABLE journal ADD COLUMN seq INTEGER"},
    {2, AlarmHoldsStatement},
};

// Milliseconds a connection waits for another one's lock before it gives up: the
// export and the window read while the panel writes, and in WAL mode a reader
// waits only while a checkpoint resets the log.
constexpr int BusyTimeoutMs = 2000;

// The alarm indexes are partial, so filtering a million entries for the few alarms
// reads only the alarms.
const char* const SchemaStatements[] = {
    "CREATE TABLE journal ("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL,"
    " row INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " code TEXT NOT NULL,"
    " severity TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " cleared_ms INTEGER,"
    " acknowledged_ms INTEGER,"
    " acknowledged_by TEXT,"
    " run INTEGER,"
    " seq INTEGER)",
    "CREATE INDEX journal_time ON journal(time_ms)",
    "CREATE INDEX journal_row ON journal(row, id)",
    "CREATE INDEX journal_alarms ON journal(id) WHERE severity = 'alarm'",
    "CREATE INDEX journal_open_alarms ON journal(id)"
    " WHERE severity = 'alarm' AND acknowledged_ms IS NULL",
    AlarmHoldsStatement,
};

QString sqlText(const QSqlError& error) {
  QString text = error.databaseText();
  if (text.isEmpty())
    text = error.driverText();
  return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A reader opens the file read-only; one it may not write (an archived copy,
// another user's journal), where SQLite could not make the shared-memory file a
// reader of a WAL file needs, is opened as immutable.
QString readOnlyUri(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const bool writable =
      ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
         (writable ? QStringLiteral("?mode=ro") : QStringLiteral("?immutable=1"));
}

QString foreignText(const QString& path) {
  return QStringLiteral("%1 is an SQLite database of another program; it is left untouched")
      .arg(path);
}

// Whether an existing, non-empty file is another program's SQLite database, told
// from its header and, for a file without any mark, from a look through an
// immutable connection that writes nothing, not even the files beside it.
bool isForeignDatabase(const QString& path, const QString& probeName) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;  // SQLite will say why
  const QByteArray header = file.read(100);
  if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
    return false;  // no database at all: damaged, moved aside by the store
  const auto byteAt = [&](int i) { return uint32_t(uint8_t(header[i])); };
  const uint32_t applicationId = byteAt(68) << 24 | byteAt(69) << 16 | byteAt(70) << 8 | byteAt(71);
  if (applicationId == uint32_t(JournalApplicationId))
    return false;
  if (applicationId != 0)
    return true;
  bool foreign = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probeName);
    db.setDatabaseName(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
        QStringLiteral("?immutable=1"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (db.open()) {
      QSqlQuery q(db);
      // A journal from before the mark is known by its schema; a file whose
      // tables are all still in its WAL counts as empty here and is told apart
      // once open.
      if (q.exec(QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master),"
                                " (SELECT count(*) FROM sqlite_master"
                                "  WHERE type = 'table' AND name = 'journal'),"
                                " (SELECT user_version FROM pragma_user_version)")) &&
          q.next())
        foreign = q.value(0).toInt() > 0 && !(q.value(1).toInt() == 1 && q.value(2).toInt() >= 1);
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(probeName);
  return foreign;
}

}  // namespace

const char* const JournalColumns =
    "id, time_ms, row, address, name, code, severity, text, cleared_ms, acknowledged_ms, "
    "acknowledged_by";

QString journalPathFor(const QString& settingsPath) {
  const QFileInfo info(settingsPath);
  QString base = info.fileName();
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot > 0)
    base.truncate(dot);
  return info.dir().filePath(base + QStringLiteral(".journal.sqlite"));
}

QString journalWhere(const JournalFilter& filter, QVariantList& values) {
  QStringList parts;
  if (filter.row > 0) {
    parts << QStringLiteral("row = ?");
    values << filter.row;
  }
  if (filter.alarmsOnly || filter.unacknowledgedOnly)
    parts << QStringLiteral("severity = 'alarm'");
  if (filter.unacknowledgedOnly)
    parts << QStringLiteral("acknowledged_ms IS NULL");
  if (filter.fromMs != 0) {
    parts << QStringLiteral("time_ms >= ?");
    values << qint64(filter.fromMs);
  }
  if (filter.toMs != 0) {
    parts << QStringLiteral("time_ms < ?");
    values << qint64(filter.toMs);
  }
  if (filter.fromId != 0) {
    parts << QStringLiteral("id >= ?");
    values << qint64(filter.fromId);
  }
  if (filter.toId != 0) {
    parts << QStringLiteral("id < ?");
    values << qint64(filter.toId);
  }
  return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
}

JournalEntry journalEntryAt(const QSqlQuery& q) {
  JournalEntry e;
  e.id = q.value(0).toLongLong();
  e.timeMs = q.value(1).toLongLong();
  e.row = q.value(2).toInt();
  e.address = q.value(3).toString();
  e.name = q.value(4).toString();
  e.code = journalCodeFromName(q.value(5).toString()).value_or(JournalCode::Command);
  e.severity = journalSeverityFromName(q.value(6).toString()).value_or(JournalSeverity::Info);
  e.text = q.value(7).toString();
  e.clearedAtMs = q.value(8).toLongLong();
  e.acknowledgedAtMs = q.value(9).toLongLong();
  e.acknowledgedBy = q.value(10).toString();
  return e;
}

bool isJournalCorruption(const QSqlError& error) {
  // SQLITE_CORRUPT and SQLITE_NOTADB, with or without an extended code.
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
  return ok && (code == 11 || code == 26);
}

QString moveJournalAside(const QString& path) {
  const QString suffix =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
  const QString aside = path + QStringLiteral(".corrupt-") + suffix;
  if (!QFile::rename(path, aside))
    return QString();
  for (const char* part : {"-wal", "-shm"}) {
    const QString from = path + QLatin1String(part);
    if (QFileInfo::exists(from))
      QFile::rename(from, aside + QLatin1String(part));
  }
  return aside;
}

QString journalPathRefusal(const QString& path) {
  // SQLite would block on a FIFO and make "<device>-journal" beside a device node.
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return QString();  // a new file
  if (!S_ISREG(st.st_mode))
    return QStringLiteral("%1 is not a regular file").arg(path);
  static std::atomic<int> probes{0};
  if (st.st_size > 0 &&
      isForeignDatabase(path, QStringLiteral("qsw-journal-probe-%1").arg(probes.fetch_add(1))))
    return foreignText(path);
  return QString();
}

JournalConnection::JournalConnection() {
  static std::atomic<int> counter{0};
  m_name = QStringLiteral("qsw-journal-%1").arg(counter.fetch_add(1));
}

JournalConnection::~JournalConnection() { close(); }

void JournalConnection::close() {
  if (!QSqlDatabase::contains(m_name))
    return;
  {
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase JournalConnection::database() const { return QSqlDatabase::database(m_name, false); }

bool JournalConnection::fail(const QString& what, const QSqlError& error) {
  m_corrupt = isJournalCorruption(error);
  m_error = what + QStringLiteral(": ") + sqlText(error);
  return false;
}

bool JournalConnection::open(const QString& path, Mode mode) {
  close();
  m_error.clear();
  m_corrupt = false;
  if (mode == Mode::Read && !QFileInfo::exists(path)) {
    m_error = QStringLiteral("no journal %1").arg(path);
    return false;
  }
  m_error = journalPathRefusal(path);
  if (!m_error.isEmpty())
    return false;
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    if (!db.isValid()) {
      m_error = QStringLiteral("Qt's SQLite driver is missing (package libqt6sql6-sqlite)");
    } else {
      QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs);
      if (mode == Mode::Read) {
        db.setDatabaseName(readOnlyUri(path));
        options += QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
      } else {
        db.setDatabaseName(path);
      }
      db.setConnectOptions(options);
      ok = db.open() ? setUp(db, path, mode)
                     : fail(QStringLiteral("cannot open %1").arg(path), db.lastError());
    }
  }
  // Only once no handle of the connection is left.
  if (!ok)
    close();
  return ok;
}

bool JournalConnection::setUp(QSqlDatabase& db, const QString& path, Mode mode) {
  QSqlQuery q(db);
  // The first reads of the file, before anything is written: a file that is no
  // database fails here, and one of another program is left as it is.
  auto number = [&](const char* sql, int64_t& value) {
    if (!q.exec(QLatin1String(sql)) || !q.next())
      return false;
    value = q.value(0).toLongLong();
    q.finish();
    return true;
  };
  int64_t version = 0, applicationId = 0, tables = 0, journalTables = 0;
  if (!number("PRAGMA user_version", version) || !number("PRAGMA application_id", applicationId) ||
      !number("SELECT count(*) FROM sqlite_master", tables) ||
      !number("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'journal'",
              journalTables))
    return fail(QStringLiteral("cannot read %1").arg(path), q.lastError());
  // Journals from before the mark have none but are known by their schema.
  const bool ours = applicationId == JournalApplicationId ||
                    (applicationId == 0 && version >= 1 && journalTables == 1);
  if (!ours && tables > 0) {
    m_error = foreignText(path);
    return false;
  }
  if (version > SchemaVersion) {
    m_error = QStringLiteral("%1 was written by a newer version (journal schema %2, this one %3)")
                  .arg(path)
                  .arg(version)
                  .arg(SchemaVersion);
    return false;
  }
  if (mode == Mode::Read) {
    if (version == 0) {
      m_error = QStringLiteral("%1 is no journal").arg(path);
      return false;
    }
    return true;
  }

  // Writes that the operating system holds survive a kill of the program; NORMAL
  // syncs only at checkpoints, so a write costs no disk wait of its own.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    if (!q.exec(QLatin1String(pragma)))
      return fail(QStringLiteral("cannot set up %1").arg(path), q.lastError());
    q.finish();
  }
  // An older journal is brought to this schema in one transaction: a failure
  // (a full disk, a kill) leaves it as it was, for this version to try again and
  // the older one to go on reading. The transaction takes the write lock first and
  // reads the schema again under it, so a second connection migrating at the same
  // moment (the store and the alarm holds) finds the work done.
  if (version >= 1 && version < SchemaVersion) {
    const QString what = QStringLiteral("cannot update the journal in %1").arg(path);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
      return fail(what, q.lastError());
    const auto failInside = [&](const QSqlError& error) {
      q.exec(QStringLiteral("ROLLBACK"));
      return fail(what, error);
    };
    if (!number("PRAGMA user_version", version))
      return failInside(q.lastError());
    if (version < SchemaVersion) {
      for (const Migration& step : Migrations) {
        if (step.from >= version && !q.exec(QLatin1String(step.statement)))
          return failInside(q.lastError());
      }
      if (!q.exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion)))
        return failInside(q.lastError());
    }
    if (!q.exec(QStringLiteral("COMMIT")))
      return failInside(q.lastError());
  }
  if (version >= 1 && applicationId == 0 &&
      !q.exec(QStringLiteral("PRAGMA application_id=%1").arg(JournalApplicationId)))
    return fail(QStringLiteral("cannot write %1").arg(path), q.lastError());
  if (version == 0) {
    if (!db.transaction())
      return fail(QStringLiteral("cannot write %1").arg(path), db.lastError());
    for (const char* statement : SchemaStatements) {
      if (!q.exec(QLatin1String(statement))) {
        const QSqlError error = q.lastError();
        db.rollback();
        return fail(QStringLiteral("cannot create the journal in %1").arg(path), error);
      }
    }
    if (!q.exec(QStringLiteral("PRAGMA application_id=%1").arg(JournalApplicationId)) ||
        !q.exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion)) || !db.commit()) {
      const QSqlError error = q.lastError().isValid() ? q.lastError() : db.lastError();
      db.rollback();
      return fail(QStringLiteral("cannot create the journal in %1").arg(path), error);
    }
  }
  return true;
}
