// The journal tests' kit: a core application, entries made to order, the CSV of a
// journal file as lines, and questions to the file asked as another program would.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sqlite3.h>
#include <sys/mount.h>

#include "journal/JournalCsv.h"
#include "journal/JournalEntry.h"

inline constexpr int64_t T0 = 1797400800123;  // 2026-12-16T06:00:00.123Z
inline constexpr int64_t DayMs = 24LL * 3600 * 1000;

// Qt SQL finds its driver plugin through the application object.
inline void EnsureCoreApp() {
  static int argc = 1;
  static char name[] = "journal-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance())
    new QCoreApplication(argc, argv);
}

inline JournalEntry Entry(int64_t timeMs, int row, JournalCode code, const QString& text,
                          const QString& name = QString()) {
  JournalEntry e;
  e.timeMs = timeMs;
  e.row = row;
  e.address = row > 0 ? QStringLiteral("127.0.19.%1").arg(row) : QString();
  e.name = name;
  e.code = code;
  e.severity = defaultSeverity(code);
  e.text = text;
  return e;
}

inline QStringList CsvLines(const QString& path, const JournalFilter& filter = {}) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  const QString error = exportJournalCsv(path, filter, out);
  EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
  QStringList lines = QString::fromUtf8(out.data()).split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines.takeLast(), QString());  // every record ends with CRLF
  return lines;
}

// Questions to a journal file are asked through SQLite's own C interface, as
// another program (sqlite3, a backup) would: the file is checked by SQLite itself,
// and the test's thread takes no part in Qt SQL's connection registry, whose lock
// the writer thread takes while it opens.
namespace journal_test {
struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const QString& path, int flags) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) == SQLITE_OK)
      sqlite3_busy_timeout(db, 5000);  // what Qt's driver waits for a lock
    else
      close();
  }
  ~Sqlite() { close(); }
  void close() {
    sqlite3_close_v2(db);
    db = nullptr;
  }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
};
// The first column of the first row; an invalid value when there is none.
inline bool FirstValue(sqlite3* db, const QString& sql, QVariant& value) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
    return false;
  const bool row = sqlite3_step(statement) == SQLITE_ROW;
  if (row) {
    switch (sqlite3_column_type(statement, 0)) {
      case SQLITE_INTEGER:
        value = qint64(sqlite3_column_int64(statement, 0));
        break;
      case SQLITE_FLOAT:
        value = sqlite3_column_double(statement, 0);
        break;
      case SQLITE_NULL:
        value = QVariant();
        break;
      default:
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
  }
  sqlite3_finalize(statement);
  return row;
}
}  // namespace journal_test

// One value from a query on a connection of the test's own.
inline QVariant Ask(const QString& path, const QString& sql) {
  journal_test::Sqlite file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(file.db != nullptr) << qPrintable(path);
  QVariant answer;
  if (file.db) {
    EXPECT_TRUE(journal_test::FirstValue(file.db, sql, answer))
        << qPrintable(sql) << ": " << sqlite3_errmsg(file.db);
  }
  return answer;
}

// The number of entries, or -1 while the file or its table is not there yet (for
// waiting on another process that writes it).
inline qint64 EntryCount(const QString& path) {
  journal_test::Sqlite file(path, SQLITE_OPEN_READONLY);
  QVariant count;
  if (!file.db ||
      !journal_test::FirstValue(file.db, QStringLiteral("SELECT count(*) FROM journal"), count))
    return -1;
  return count.toLongLong();
}

// A tmpfs of its own at a folder, for a disk that fills up or turns read-only;
// unmounted at the end. Needs the right to mount (root in the test's namespace).
class ScratchMount {
public:
  ScratchMount(const QString& folder, const char* options) : m_folder(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0)
      m_mounted = true;
    else
      m_error = QString::fromLocal8Bit(std::strerror(errno));
  }
  ~ScratchMount() {
    if (m_mounted)
      ::umount2(m_folder.constData(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }
  const QString& error() const { return m_error; }
  bool makeReadOnly() {
    return ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

private:
  QByteArray m_folder;
  bool m_mounted = false;
  QString m_error;
};

class JournalFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureCoreApp();
    ASSERT_TRUE(Dir.isValid());
  }
  QString Path() const { return Dir.filePath(QStringLiteral("QSW2x1.journal.sqlite")); }

  QTemporaryDir Dir;
};
