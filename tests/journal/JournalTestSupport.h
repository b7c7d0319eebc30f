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

class JournalFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureCoreApp();
    ASSERT_TRUE(Dir.isValid());
  }
  QString Path() const { return Dir.filePath(QStringLiteral("QSW2x1.journal.sqlite")); }

  QTemporaryDir Dir;
};
