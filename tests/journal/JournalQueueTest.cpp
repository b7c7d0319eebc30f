// The write queue under a slow, locked, full or vanishing disk: memory stays
// within the bound, a row's flapping is coalesced and what is dropped is counted,
// every change is accounted for; a batch the disk refused is written once it
// takes it again; a journal that could not be opened, or was deleted, comes back.
#include <gtest/gtest.h>

#include <chrono>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

// Every text of these codes, in id order, read through SQLite itself: the
// writer may be opening its connection meanwhile, and Qt SQL's connection
// registry is no place for a second thread of the test.
QStringList Texts(const QString& path, const char* code) {
  QStringList texts;
  journal_test::Sqlite file(path, SQLITE_OPEN_READONLY);
  sqlite3_stmt* statement = nullptr;
  if (!file.db || sqlite3_prepare_v2(file.db, "SELECT text FROM journal WHERE code = ? ORDER BY id",
                                     -1, &statement, nullptr) != SQLITE_OK)
    return texts;
  sqlite3_bind_text(statement, 1, code, -1, SQLITE_STATIC);
  while (sqlite3_step(statement) == SQLITE_ROW)
    texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  return texts;
}

qint64 FirstNumber(const QString& text) {
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)")).match(text);
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

using JournalQueueTest = JournalFileTest;

// 60,000 entries as fast as they come onto a disk that takes 50 ms a batch: half
// a row flapping between connected and lost, half that nothing can coalesce.
TEST_F(JournalQueueTest, AFloodOnASlowDiskStaysBoundedAndIsAccountedFor) {
  JournalOptions options;
  options.slowBatchesForTest = 50ms;
  constexpr int Flood = 60000;
  size_t mostEntries = 0, mostBytes = 0;
  uint64_t dropped = 0;
  auto began = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration ending{};
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path(), options));
    for (int i = 0; i < Flood; ++i) {
      if (i % 2 == 0)
        store.record(Entry(T0 + i, 1 + i % 10,
                           i % 4 == 0 ? JournalCode::Connected : JournalCode::Lost,
                           QStringLiteral("link %1").arg(i)));
      else
        store.record(
            Entry(T0 + i, 0, JournalCode::PanelStarted, QStringLiteral("start %1").arg(i)));
      const auto [entries, bytes] = store.queued();
      mostEntries = std::max(mostEntries, entries);
      mostBytes = std::max(mostBytes, bytes);
    }
    dropped = store.droppedCount();
    began = std::chrono::steady_clock::now();
  }
  ending = std::chrono::steady_clock::now() - began;
  EXPECT_LE(mostEntries, JournalStore::QueueEntryLimit);
  EXPECT_LE(mostBytes, JournalStore::QueueByteLimit + 64 * 1024);
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(ending, JournalStore::ShutdownLimit + 5s);  // generous: one busy wait, a loaded CI

  // Every change is in the file: as itself, inside a coalesced entry, or counted
  // as dropped.
  const QStringList coalesced = Texts(Path(), "changes_coalesced");
  ASSERT_FALSE(coalesced.isEmpty());
  EXPECT_TRUE(coalesced.first().contains(
      QRegularExpression(QStringLiteral("^\\d+ changes between 2026-12-16T06:00:\\d\\d\\.\\d+Z and "
                                        "2026-12-16T06:\\d\\d:\\d\\d\\.\\d+Z: link \\d+$"))))
      << qPrintable(coalesced.first());
  qint64 accounted = Ask(Path(), QStringLiteral("SELECT count(*) FROM journal WHERE code IN "
                                                "('connected', 'lost', 'panel_started')"))
                         .toLongLong();
  for (const QString& text : coalesced)
    accounted += FirstNumber(text);
  qint64 droppedInJournal = 0;
  for (const QString& text : Texts(Path(), "entries_dropped"))
    droppedInJournal += FirstNumber(text);
  EXPECT_EQ(droppedInJournal, qint64(dropped));
  EXPECT_EQ(accounted + droppedInJournal, Flood);
}

// Another process (the sqlite3 shell) holds the write lock for three seconds:
// the entries of that time wait and are all written once it lets go.
TEST_F(JournalQueueTest, ALockHeldByAnotherProcessDelaysButLosesNothing) {
  if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
    GTEST_SKIP() << "the sqlite3 shell is missing (Debian package sqlite3)";
  JournalStore store;
  ASSERT_TRUE(store.open(Path()));
  store.record(Entry(T0, 1, JournalCode::Command, QStringLiteral("before")));
  store.flush();
  const QString script = Dir.filePath(QStringLiteral("hold.sql"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN IMMEDIATE;\nSELECT 'held';\n.shell sleep 3\nCOMMIT;\n");
  }
  ProgramProcess shell;
  shell.setInput(script);
  ASSERT_TRUE(shell.start({"sqlite3", Path().toStdString()}));
  ASSERT_TRUE(WaitUntil([&] { return shell.out().contains(QStringLiteral("held")); }));
  for (int i = 0; i < 27; ++i)
    store.record(Entry(T0 + 1 + i, 1 + i % 10, JournalCode::Lost, QStringLiteral("during")));
  ASSERT_TRUE(WaitUntil([&] { return !store.failureText().isEmpty(); }))
      << "the lock was never met";
  EXPECT_TRUE(store.failureText().contains(QStringLiteral("locked")))
      << qPrintable(store.failureText());
  ASSERT_EQ(shell.waitForExit(), 0) << shell.err().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return EntryCount(Path()) == 28; }, 30000));
  EXPECT_TRUE(WaitUntil([&] { return store.failureText().isEmpty(); }));
}

// The disk full for a while (a small tmpfs filled by another file): the entries
// wait; once there is room, every one is written.
TEST_F(JournalQueueTest, AFullDiskDelaysButLosesNothing) {
  const QString folder = Dir.filePath(QStringLiteral("small"));
  ScratchMount disk(folder, "size=1m");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error().toStdString()
                 << "); the test needs the right to mount";
  const QString path = folder + QStringLiteral("/journal.sqlite");
  JournalStore store;
  ASSERT_TRUE(store.open(path));
  store.record(Entry(T0, 1, JournalCode::Command, QStringLiteral("before")));
  store.flush();
  const QString filler = folder + QStringLiteral("/filler");
  {
    QFile f(filler);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size() && f.flush()) {}
  }
  for (int i = 0; i < 27; ++i)
    store.record(Entry(T0 + 1 + i, 1 + i % 10, JournalCode::Command,
                       QStringLiteral("during the full disk, entry %1 ").arg(i).repeated(40)));
  ASSERT_TRUE(WaitUntil([&] { return !store.failureText().isEmpty(); })) << "the disk never filled";
  ASSERT_TRUE(QFile::remove(filler));
  ASSERT_TRUE(WaitUntil([&] { return EntryCount(path) == 28; }, 30000)) << EntryCount(path);
  EXPECT_TRUE(WaitUntil([&] { return store.failureText().isEmpty(); }));
}

// A journal that cannot be opened at start (a file where its folder should be) is
// tried again; the entries queued meanwhile arrive once it opens.
TEST_F(JournalQueueTest, AJournalThatCouldNotBeOpenedIsTriedAgain) {
  const QString blocker = Dir.filePath(QStringLiteral("state"));
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString path = blocker + QStringLiteral("/journal.sqlite");
  JournalOptions options;
  options.retryOpenEvery = 300ms;
  JournalStore store;
  EXPECT_FALSE(store.open(path, options));
  for (int i = 0; i < 10; ++i)
    store.record(Entry(T0 + i, 1, JournalCode::Command, QStringLiteral("queued")));
  Pump(700);  // a few tries, all failing
  EXPECT_FALSE(store.failureText().isEmpty());
  ASSERT_TRUE(QFile::remove(blocker));
  ASSERT_TRUE(WaitUntil([&] { return EntryCount(path) == 10; }));
  EXPECT_TRUE(WaitUntil([&] { return store.failureText().isEmpty(); }));
}

// Deleted, or replaced by another file, while the panel writes: noticed at the
// next look, a new journal started in its place, the entries go on into it.
TEST_F(JournalQueueTest, ADeletedOrReplacedJournalIsStartedAgain) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    JournalOptions options;
    options.checkFileEvery = 200ms;
    JournalStore store;
    ASSERT_TRUE(store.open(path, options));
    store.record(Entry(T0, 1, JournalCode::Command, QStringLiteral("first")));
    store.flush();
    for (const char* part : {"", "-wal", "-shm"})
      QFile::remove(path + QLatin1String(part));
    if (replaced) {
      QFile other(path);
      ASSERT_TRUE(other.open(QIODevice::WriteOnly));  // an empty file: a new journal's place
    }
    ASSERT_TRUE(WaitUntil([&] {
      store.record(Entry(T0 + 1, 1, JournalCode::Command, QStringLiteral("after")));
      store.flush();
      return EntryCount(path) > 0;
    }));
    EXPECT_EQ(Texts(path, "command").value(0), QStringLiteral("after"));
  }
}

// The end while another process still holds the lock: the store gives up after
// its limit, says in the event log how many entries it could not write, and the
// program is not held up longer.
QStringList EndWarnings;

void KeepEndWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("qsw.journal"))
    EndWarnings << text;
}

TEST_F(JournalQueueTest, TheEndIsBoundedWhileTheDiskRefuses) {
  if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
    GTEST_SKIP() << "the sqlite3 shell is missing (Debian package sqlite3)";
  auto store = std::make_unique<JournalStore>();
  ASSERT_TRUE(store->open(Path()));
  store->record(Entry(T0, 1, JournalCode::Command, QStringLiteral("before")));
  store->flush();
  const QString script = Dir.filePath(QStringLiteral("hold.sql"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN IMMEDIATE;\nSELECT 'held';\n.shell sleep 8\nCOMMIT;\n");
  }
  ProgramProcess shell;
  shell.setInput(script);
  ASSERT_TRUE(shell.start({"sqlite3", Path().toStdString()}));
  ASSERT_TRUE(WaitUntil([&] { return shell.out().contains(QStringLiteral("held")); }));
  for (int i = 0; i < 27; ++i)
    store->record(Entry(T0 + 1 + i, 1, JournalCode::Lost, QStringLiteral("during")));
  ASSERT_TRUE(WaitUntil([&] { return !store->failureText().isEmpty(); }));
  EndWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(KeepEndWarnings);
  const auto began = std::chrono::steady_clock::now();
  store.reset();
  const auto ended = std::chrono::steady_clock::now() - began;
  qInstallMessageHandler(previous);
  EXPECT_LT(ended, JournalStore::ShutdownLimit + 3s);  // generous for a loaded machine
  EXPECT_TRUE(EndWarnings.join('\n').contains(QStringLiteral("27 entries not written at the end")))
      << qPrintable(EndWarnings.join('\n'));
}

}  // namespace
