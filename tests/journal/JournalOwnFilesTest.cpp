// Only the program's own files become journals: another program's SQLite file
// (made by the sqlite3 shell, as a user's would be) is refused and stays
// byte-identical with nothing beside it; a device node or FIFO as the journal is
// refused before SQLite sees it; a journal from before the mark is still ours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include "journal/JournalDatabase.h"
#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "tests/support/ProgramProcess.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class JournalOwnFilesTest : public JournalFileTest {
protected:
  void SetUp() override {
    JournalFileTest::SetUp();
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
      GTEST_SKIP() << "the sqlite3 shell is missing (Debian package sqlite3)";
  }
  // Runs SQL through the sqlite3 shell on the file.
  void Sqlite(const QString& path, const char* sql) {
    ProgramProcess shell;
    ASSERT_TRUE(shell.start({"sqlite3", path.toStdString(), sql}));
    ASSERT_EQ(shell.waitForExit(), 0) << shell.err().toStdString();
  }
  QStringList Files() const {
    return QDir(Dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
  }
};

TEST_F(JournalOwnFilesTest, AnotherProgramsDatabaseIsRefusedUntouched) {
  const struct {
    const char* what;
    const char* sql;
  } cases[] = {
      {"a table of its own", "CREATE TABLE t(x); INSERT INTO t VALUES (1);"},
      {"WAL mode", "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);"},
      {"a table named journal under another mark",
       "PRAGMA application_id=42; PRAGMA user_version=1; CREATE TABLE journal(x);"},
      {"a table named journal at schema 0", "CREATE TABLE journal(x);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Dir.filePath(QStringLiteral("other.db"));
    QFile::remove(path);
    Sqlite(path, c.sql);
    const QByteArray before = ReadAll(path);
    const QStringList filesBefore = Files();
    {
      JournalStore store;
      EXPECT_FALSE(store.open(path));
      EXPECT_EQ(store.failureText(),
                QStringLiteral("%1 is an SQLite database of another program; it is left untouched")
                    .arg(path));
      store.record(Entry(T0, 1, JournalCode::Command, QStringLiteral("x")));
      store.flush();
      EXPECT_EQ(Files(), filesBefore);  // not even a lock beside it
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_FALSE(exportJournalCsv(path, {}, out).isEmpty());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Files(), filesBefore);
  }
}

// A device node or a FIFO is refused at once: no "<device>-journal" beside it, no
// wait for a FIFO's writer; through a link the same.
TEST_F(JournalOwnFilesTest, APathThatIsNoRegularFileIsRefusedBeforeSqliteOpensIt) {
  const QString fifo = Dir.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString linkToFifo = Dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(fifo, linkToFifo));
  for (const QString& path : {QStringLiteral("/dev/null"), fifo, linkToFifo}) {
    SCOPED_TRACE(path.toStdString());
    JournalStore store;
    EXPECT_FALSE(store.open(path));
    EXPECT_EQ(store.failureText(), QStringLiteral("%1 is not a regular file").arg(path));
    for (const char* beside : {"-journal", "-wal", "-shm", ".lock"})
      EXPECT_FALSE(QFileInfo::exists(path + QLatin1String(beside))) << beside;
  }
}

// A new file gets the mark; an empty file becomes a journal; a journal without the
// mark (from before it) is taken as ours and marked.
TEST_F(JournalOwnFilesTest, NewAndEmptyFilesAndUnmarkedJournalsAreOurs) {
  const QString empty = Dir.filePath(QStringLiteral("empty.sqlite"));
  {
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  for (const QString& path : {Path(), empty}) {
    JournalStore store;
    ASSERT_TRUE(store.open(path)) << qPrintable(store.failureText());
    store.record(Entry(T0, 1, JournalCode::Command, QStringLiteral("x")));
    store.flush();
  }
  EXPECT_EQ(Ask(Path(), QStringLiteral("PRAGMA application_id")).toInt(), JournalApplicationId);
  EXPECT_EQ(Ask(empty, QStringLiteral("PRAGMA application_id")).toInt(), JournalApplicationId);

  Sqlite(Path(), "PRAGMA application_id=0;");
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
    store.record(Entry(T0 + 1, 1, JournalCode::Command, QStringLiteral("y")));
    store.flush();
  }
  EXPECT_EQ(Ask(Path(), QStringLiteral("PRAGMA application_id")).toInt(), JournalApplicationId);
  EXPECT_EQ(CsvLines(Path()).size(), 3);
}

}  // namespace
