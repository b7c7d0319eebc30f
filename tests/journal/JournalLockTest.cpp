// One writer per journal: while another process (the writer helper) keeps the
// journal, a second store writes nothing and says so in one warning line, the
// export reads meanwhile; once the first is killed, its stale lock is taken over
// and the ids go on from SQLite's without a clash.
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include <QSysInfo>

#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

std::mutex WarningsMutex;
QStringList Warnings;

void KeepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtWarningMsg || QLatin1String(context.category) != QLatin1String("qsw.journal"))
    return;
  std::lock_guard lock(WarningsMutex);
  Warnings << text;
}

using JournalLockTest = JournalFileTest;

TEST_F(JournalLockTest, ASecondWriterIsRefusedUntilTheFirstIsGone) {
  ProgramProcess first;
  ASSERT_TRUE(first.start(QStringLiteral(JOURNAL_WRITER_EXE), {Path()}));
  ASSERT_TRUE(WaitUntil([&] { return EntryCount(Path()) >= 1000; }));

  Warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(KeepWarnings);
  {
    JournalStore second;
    EXPECT_FALSE(second.open(Path()));
    EXPECT_EQ(second.failureText(), QStringLiteral("%1 is kept by another panel (process %2 on %3)")
                                        .arg(Path())
                                        .arg(first.pid())
                                        .arg(QSysInfo::machineHostName()));
    for (int i = 0; i < 50; ++i)
      second.record(Entry(T0, 2, JournalCode::Command, QStringLiteral("second")));
    second.flush();
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(Warnings.size(), 1) << qPrintable(Warnings.join('\n'));

  // The export reads while the first one writes.
  const QStringList lines = CsvLines(Path());
  EXPECT_GE(lines.size(), 1001);
  EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("second")));

  // Killed, the first leaves its lock behind; the next store takes it over.
  EXPECT_EQ(first.terminate(SIGKILL), ProgramProcess::KilledBase + SIGKILL);
  EXPECT_TRUE(QFileInfo::exists(Path() + QStringLiteral(".lock")));
  const qint64 before = EntryCount(Path());
  {
    JournalStore next;
    ASSERT_TRUE(next.open(Path())) << qPrintable(next.failureText());
    for (int i = 0; i < 50; ++i)
      next.record(Entry(T0, 2, JournalCode::Command, QStringLiteral("next")));
    next.flush();
    EXPECT_EQ(next.failureText(), QString());
  }
  EXPECT_EQ(EntryCount(Path()), before + 50);
  EXPECT_EQ(Ask(Path(), QStringLiteral("SELECT max(id) FROM journal")).toLongLong(), before + 50);
}

}  // namespace
