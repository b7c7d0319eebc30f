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

// One value from a query on a connection of the test's own.
inline QVariant Ask(const QString& path, const QString& sql) {
  QVariant answer;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ask"));
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql) && q.next()) << qPrintable(sql);
    answer = q.value(0);
  }
  QSqlDatabase::removeDatabase(QStringLiteral("ask"));
  return answer;
}

// The number of entries, or -1 while the file or its table is not there yet (for
// waiting on another process that writes it).
inline qint64 EntryCount(const QString& path) {
  qint64 count = -1;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QStringLiteral("SELECT count(*) FROM journal")) && q.next())
        count = q.value(0).toLongLong();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("count"));
  return count;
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
