// A panel killed with SIGKILL while its journal is busy: the file it leaves passes
// SQLite's integrity check, and what it holds is every entry up to some point,
// without a gap.
#include <gtest/gtest.h>

#include <csignal>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "tests/journal/JournalTestSupport.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

// count(*), max(id), integrity_check of the file, read as another program would.
struct FileState {
  qint64 count = 0;
  qint64 maxId = 0;
  QString integrity;
};

FileState Read(const QString& path) {
  FileState state;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kill"));
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QStringLiteral("SELECT count(*), COALESCE(max(id), 0) FROM journal")) &&
          q.next()) {
        state.count = q.value(0).toLongLong();
        state.maxId = q.value(1).toLongLong();
      }
      q.finish();
      if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
        state.integrity = q.value(0).toString();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("kill"));
  return state;
}

TEST(JournalKillTest, KilledMidTrafficLeavesAnIntactFile) {
  EnsureCoreApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const qint64 before = round == 0 ? 0 : Read(path).count;
    ProgramProcess writer;
    ASSERT_TRUE(writer.start(QStringLiteral(JOURNAL_WRITER_EXE), {path}));
    // Killed once several batches are in, while it keeps writing.
    ASSERT_TRUE(WaitUntil([&] { return Read(path).count >= before + 2000; }, 60000));
    EXPECT_EQ(writer.terminate(SIGKILL), ProgramProcess::KilledBase + SIGKILL);
    const FileState after = Read(path);
    EXPECT_EQ(after.integrity, QStringLiteral("ok"));
    EXPECT_GE(after.count, before + 2000);
    EXPECT_EQ(after.count, after.maxId);  // every id from 1 on: no batch lost in between
  }
}

}  // namespace
