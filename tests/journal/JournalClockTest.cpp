// The journal under a wrong wall clock, set from outside with libfaketime: a
// clock far ahead or far behind at start removes nothing, a jump is journaled,
// and the entries' ids select what a clock would hide. In-process pruning: the
// bound on what one prune may remove.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

class JournalClockTest : public JournalFileTest {
protected:
  // The writer helper under libfaketime: FAKETIME as given (or read from a file
  // that may change meanwhile), the steady clock left alone as a real jump would.
  bool StartWriter(ProgramProcess& writer, const std::string& faketime,
                   const QStringList& arguments) {
    const QString library = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (!QFile::exists(library))
      return false;
    ProgramProcess::Environment env = {{"LD_PRELOAD", library.toStdString()},
                                       {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    if (faketime.front() == '/') {
      env["FAKETIME_TIMESTAMP_FILE"] = faketime;
      env["FAKETIME_NO_CACHE"] = "1";
    } else {
      env["FAKETIME"] = faketime;
    }
    return writer.start(QStringLiteral(JOURNAL_WRITER_EXE), QStringList{Path()} + arguments, env);
  }
  bool HasFaketime() const {
    return QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"));
  }
  int RunWriter(const std::string& faketime, int count) {
    ProgramProcess writer;
    if (!StartWriter(writer, faketime, {QString::number(count)}))
      return -1;
    const int code = writer.waitForExit();
    EXPECT_EQ(code, 0) << writer.err().toStdString();
    return code;
  }
};

// 1000 entries of today; a start 91 days ahead keeps them (age counts from the
// newest entry); a run at 2000-01-01 journals the jump back, and the next normal
// start keeps its entries too; --since by id finds exactly that run's entries.
TEST_F(JournalClockTest, AClockAheadOrBehindAtStartLosesNothing) {
  if (!HasFaketime())
    GTEST_SKIP() << "libfaketime is missing (Debian package faketime)";
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path()));
    for (int i = 0; i < 1000; ++i)
      store.record(JournalCode::Command, 1, QString(), QString(), QStringLiteral("today"));
  }
  ASSERT_EQ(RunWriter("+91d", 10), 0);
  EXPECT_EQ(EntryCount(Path()), 1010);

  ASSERT_EQ(RunWriter("@2000-01-01 00:00:00", 10), 0);
  EXPECT_EQ(EntryCount(Path()), 1021);
  const qint64 jumpId =
      Ask(Path(), QStringLiteral("SELECT id FROM journal WHERE code = 'clock_jumped'"))
          .toLongLong();
  EXPECT_EQ(jumpId, 1011);
  EXPECT_TRUE(Ask(Path(), QStringLiteral("SELECT text FROM journal WHERE id = 1011"))
                  .toString()
                  .contains(QStringLiteral(" -> 2000-01-01T00:00:00")));
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path()));
    store.flush();
  }
  EXPECT_EQ(EntryCount(Path()), 1021);

  JournalFilter fromJump;
  fromJump.fromId = jumpId;
  EXPECT_EQ(CsvLines(Path(), fromJump).size(), 1 + 11);
  JournalFilter beforeJump;
  beforeJump.toId = jumpId;
  EXPECT_EQ(CsvLines(Path(), beforeJump).size(), 1 + 1010);
}

// The wall clock set two hours ahead while a panel writes: one clock_jumped entry
// says from when to when; the entries go on.
TEST_F(JournalClockTest, AJumpWhileRunningIsJournaled) {
  if (!HasFaketime())
    GTEST_SKIP() << "libfaketime is missing (Debian package faketime)";
  const QString clock = Dir.filePath(QStringLiteral("faketime"));
  auto setClock = [&](const char* offset) {
    QFile f(clock);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(offset);
  };
  setClock("+0");
  ProgramProcess writer;
  ASSERT_TRUE(StartWriter(writer, clock.toStdString(), {QStringLiteral("0"), QStringLiteral("5")}));
  ASSERT_TRUE(WaitUntil([&] { return EntryCount(Path()) >= 20; }));
  setClock("+2h");
  // The writer's wall clock follows the file (under ThreadSanitizer only with
  // libfaketime's own races suppressed, as scripts/tsan.supp does).
  ASSERT_TRUE(WaitUntil([&] {
    return Ask(Path(), QStringLiteral("SELECT max(time_ms) FROM journal")).toLongLong() >
           journalNow() + 3600 * 1000;
  })) << "the writer's clock did not follow libfaketime's file";
  auto jumps = [&] {
    return Ask(Path(), QStringLiteral("SELECT count(*) FROM journal WHERE code = 'clock_jumped'"))
        .toInt();
  };
  ASSERT_TRUE(WaitUntil([&] { return jumps() == 1; }));
  const qint64 after = EntryCount(Path());
  ASSERT_TRUE(WaitUntil([&] { return EntryCount(Path()) >= after + 20; }));
  writer.terminate(SIGKILL);
  EXPECT_EQ(jumps(), 1);
  const QString text =
      Ask(Path(), QStringLiteral("SELECT text FROM journal WHERE code = 'clock_jumped'"))
          .toString();
  const QStringList times = text.section(QStringLiteral(": "), 1).split(QStringLiteral(" -> "));
  ASSERT_EQ(times.size(), 2) << qPrintable(text);
  const qint64 jumpMs = QDateTime::fromString(times[0], Qt::ISODateWithMs)
                            .msecsTo(QDateTime::fromString(times[1], Qt::ISODateWithMs));
  EXPECT_NEAR(double(jumpMs), 2 * 3600 * 1000.0, 5000.0) << qPrintable(text);
}

// One prune removes at most the oldest half unless allowed: entries of a first
// run 40 days old, a few of today; keeping 10 days would remove most of them.
TEST_F(JournalClockTest, APruneOfMoreThanHalfIsRefusedUnlessAllowed) {
  const int64_t now = journalNow();
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path()));
    for (int i = 0; i < 30; ++i)
      store.record(Entry(now - 40 * DayMs + i, 1, JournalCode::Command, QStringLiteral("old")));
    for (int i = 0; i < 10; ++i)
      store.record(Entry(now - 1000 + i, 1, JournalCode::Command, QStringLiteral("new")));
  }
  for (const bool allowed : {false, true}) {
    JournalOptions options;
    options.keepDays = 10;
    options.pruneBeyondHalf = allowed;
    JournalStore store;
    ASSERT_TRUE(store.open(Path(), options));
    store.flush();
    store.record(Entry(now, 1, JournalCode::Command, QStringLiteral("x")));
    store.flush();
    EXPECT_EQ(EntryCount(Path()), allowed ? 10 + 2 : 30 + 10 + 1) << allowed;
  }
}

}  // namespace
