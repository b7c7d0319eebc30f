// The journal's store against a real SQLite file: what a restart keeps and an
// export writes, a damaged file, pruning.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "journal/JournalDatabase.h"
#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "tests/support/Wait.h"

namespace {

using JournalStoreTest = JournalFileTest;

TEST_F(JournalStoreTest, DefaultFileIsNamedAfterTheSettingsFile) {
  EXPECT_EQ(journalPathFor(QStringLiteral("/etc/x.y/QSW2x1.ini")),
            QStringLiteral("/etc/x.y/QSW2x1.journal.sqlite"));
  EXPECT_EQ(journalPathFor(QStringLiteral("/srv/hall-2")),
            QStringLiteral("/srv/hall-2.journal.sqlite"));
}

// Two runs of the panel on one file: SQLite's ids go on from the first run's,
// an alarm of the first run is cleared and acknowledged in the second, and the
// export has every line, oldest first, in the CSV's own form.
TEST_F(JournalStoreTest, SurvivesARestartAndExportsTheExpectedLines) {
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
    // A reference until written: negative, so it never reads as an id of the file.
    EXPECT_EQ(
        store.record(Entry(T0, 0, JournalCode::PanelStarted, QString::fromUtf8("Панель запущена"))),
        -1);
    store.record(Entry(T0 + 1, 3, JournalCode::Connected,
                       QString::fromUtf8("На связи: тип «KVR-125», имя «Зал 2, \"A\"»"),
                       QString::fromUtf8("Зал 2, \"A\"")));
    const int64_t alarm =
        store.record(Entry(T0 + 2, 3, JournalCode::FanAlarmOn,
                           QString::fromUtf8("Вентилятор: авария"), QStringLiteral("n\nm")));
    store.flush();
    // Once written, the window's id of the entry leads back to the reference.
    EXPECT_EQ(store.references({1, 2, 3}), QList<qint64>{alarm});
  }
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
    EXPECT_EQ(store.record(Entry(T0 + 1000, 0, JournalCode::PanelStarted, QStringLiteral("x"))),
              -1);
    store.markCleared(3, T0 + 1500);  // the first run's alarm, by its id in the file
    store.acknowledge({}, QStringLiteral("ivan"), T0 + 2000);
    store.flush();
  }
  EXPECT_EQ(
      CsvLines(Path()),
      QStringList({
          QString::fromUtf8(JournalCsvHeader),
          QString::fromUtf8("2026-12-16T06:00:00.123Z,,,,panel_started,info,Панель запущена,,,,1"),
          QString::fromUtf8("2026-12-16T06:00:00.124Z,3,127.0.19.3,\"Зал 2, \"\"A\"\"\",connected,"
                            "info,\"На связи: тип «KVR-125», имя «Зал 2, \"\"A\"\"»\",,,,2"),
          QString::fromUtf8("2026-12-16T06:00:00.125Z,3,127.0.19.3,\"n\nm\",fan_alarm_on,alarm,"
                            "Вентилятор: авария,2026-12-16T06:00:01.623Z,"
                            "2026-12-16T06:00:02.123Z,ivan,3"),
          QString::fromUtf8("2026-12-16T06:00:01.123Z,,,,panel_started,info,x,,,,4"),
          QString::fromUtf8("2026-12-16T06:00:02.123Z,3,127.0.19.3,\"n\nm\",acknowledged,info,"
                            "Квитировано (ivan): Вентилятор: авария,,,,5"),
      }));
  // The export from a time on, and the file's form for other readers.
  JournalFilter since;
  since.fromMs = T0 + 1000;
  EXPECT_EQ(CsvLines(Path(), since).size(), 3);
  EXPECT_EQ(Ask(Path(), QStringLiteral("PRAGMA user_version")).toInt(), 3);
  // Ids given by SQLite in the order written, the second run going on after the first.
  EXPECT_EQ(Ask(Path(), QStringLiteral("SELECT group_concat(id || ':' || seq) FROM journal")),
            QStringLiteral("1:1,2:2,3:3,4:1,5:2"));
  EXPECT_EQ(Ask(Path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

// A condition a chatter filter held back is written as a warning; the one that
// becomes the alarm is raised in place, once, with its mark: no second entry, the
// order written unchanged. Changes of an entry still in the same batch as its
// writing (a raise, a clear) find it.
TEST_F(JournalStoreTest, AWarningIsRaisedToAnAlarmOnceAndInPlace) {
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
    JournalEntry held =
        Entry(T0, 2, JournalCode::FanAlarmOn, QString::fromUtf8("Вентилятор: авария"));
    held.severity = JournalSeverity::Warning;
    const int64_t first = store.record(held);
    held.timeMs = T0 + 10;
    const int64_t second = store.record(held);
    const int64_t alarm = store.record(
        Entry(T0 + 20, 3, JournalCode::SignalLost, QString::fromUtf8("Сигнал 1: нет")));
    const int64_t info = store.record(
        Entry(T0 + 30, 3, JournalCode::SignalBack, QString::fromUtf8("Сигнал 1: есть")));
    // In the same batch as their entries.
    store.raiseToAlarm(second, QString::fromUtf8(" (первая)"));
    store.markCleared(alarm, T0 + 25);
    store.flush();
    // Again, and on entries that are no warnings: nothing changes.
    store.raiseToAlarm(second, QString::fromUtf8(" (первая)"));
    store.raiseToAlarm(alarm, QStringLiteral(" x"));
    store.raiseToAlarm(info, QStringLiteral(" x"));
    store.flush();
    EXPECT_LT(first, 0);
  }
  EXPECT_EQ(Ask(Path(), QStringLiteral("SELECT group_concat(id || ' ' || severity || ' ' || text ||"
                                       " ' ' || ifnull(cleared_ms - %1, '-'), '|') FROM journal")
                            .arg(T0))
                .toString(),
            QString::fromUtf8("1 warning Вентилятор: авария -|2 alarm Вентилятор: авария (первая) "
                              "-|3 alarm Сигнал 1: нет 25|4 info Сигнал 1: есть -"));
}

TEST_F(JournalStoreTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
  const QByteArray garbage(8192, 'x');
  {
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
  }
  JournalStore store;
  ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
  store.record(Entry(T0, 1, JournalCode::LinkBoxTicked, QStringLiteral("x")));
  store.flush();
  EXPECT_TRUE(store.failureText().isEmpty());
  EXPECT_EQ(CsvLines(Path()).size(), 2);

  const QStringList aside =
      QDir(Dir.path()).entryList({QStringLiteral("QSW2x1.journal.sqlite.corrupt-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(Dir.filePath(aside.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), garbage);
}

TEST_F(JournalStoreTest, EntriesOlderThanTheKeptDaysArePrunedAtStart) {
  const int64_t now = journalNow();
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path()));
    for (int64_t age : {40 * DayMs, 11 * DayMs, 9 * DayMs, int64_t(0)})
      store.record(Entry(now - age, 1, JournalCode::Command, QString::number(age / DayMs)));
  }
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path(), 10));
    store.flush();  // the writer prunes before its first batch
  }
  const QStringList lines = CsvLines(Path());
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",9,,,,3"))) << qPrintable(lines[1]);
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",0,,,,4"))) << qPrintable(lines[2]);
}

// Beyond the size bound the oldest entries go, the newest stay; the file stops
// growing (removed entries' pages are used again).
TEST_F(JournalStoreTest, ASizeBoundRemovesTheOldestFirst) {
  JournalOptions options;
  options.maxBytes = 256 * 1024;
  options.checkFileEvery = std::chrono::milliseconds(100);
  JournalStore store;
  ASSERT_TRUE(store.open(Path(), options));
  const QString text = QStringLiteral("an entry of some length for the size bound ").repeated(5);
  for (int i = 0; i < 4000; ++i)
    store.record(Entry(T0 + i, 1, JournalCode::Command, QString::number(i) + text));
  store.flush();
  auto used = [&] {
    return Ask(Path(), QStringLiteral("SELECT (page_count - freelist_count) * page_size FROM "
                                      "pragma_page_count(), pragma_freelist_count(), "
                                      "pragma_page_size()"))
        .toLongLong();
  };
  ASSERT_TRUE(WaitUntil([&] { return used() <= options.maxBytes; })) << used();
  const qint64 kept = EntryCount(Path());
  EXPECT_GT(kept, 100);
  EXPECT_LT(kept, 4000);
  // What is left is the newest, without a gap.
  EXPECT_EQ(Ask(Path(), QStringLiteral("SELECT max(id) - min(id) + 1 FROM journal")).toLongLong(),
            kept);
  EXPECT_TRUE(Ask(Path(), QStringLiteral("SELECT text FROM journal ORDER BY id DESC LIMIT 1"))
                  .toString()
                  .startsWith(QStringLiteral("3999")));
}

}  // namespace
