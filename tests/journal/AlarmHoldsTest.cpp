// The alarm holds in the journal's file: what one panel sets a later one finds,
// replaced by kind, row and condition and gone once removed, texts stored as
// typed; a journal of an older schema gains the table in one transaction when a
// panel opens it and stays as it was under a reader; a newer one is refused; a
// path or disk that cannot take the holds says why.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "journal/AlarmHolds.h"
#include "journal/JournalDatabase.h"
#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"

namespace {

AlarmHold Shelf(int row, const char* condition, int64_t until, const QString& reason) {
  AlarmHold h;
  h.row = row;
  h.condition = QString::fromLatin1(condition);
  h.sinceMs = T0;
  h.untilMs = until;
  h.reason = reason;
  h.login = QStringLiteral("ivan");
  return h;
}

AlarmHold RowOutOfService(int row, int64_t until, const QString& reason) {
  AlarmHold h;
  h.kind = AlarmHold::Kind::OutOfService;
  h.row = row;
  h.sinceMs = T0 + 5;
  h.untilMs = until;
  h.reason = reason;
  h.login = QStringLiteral("petr");
  return h;
}

bool Holds(const std::vector<AlarmHold>& found, const AlarmHold& h) {
  return std::find(found.begin(), found.end(), h) != found.end();
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs statements on the file through SQLite itself, as the program's older
// versions (or the sqlite3 shell) would.
void Exec(const QString& path, const char* sql) {
  journal_test::Sqlite file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_NE(file.db, nullptr);
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(file.db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// A journal as the versions before the holds wrote it, with one entry: schema 1
// (the entries) or schema 2 (with the run and its sequence).
void MakeOlderJournal(const QString& path, int schema) {
  Exec(path,
       "PRAGMA journal_mode=WAL;"
       "CREATE TABLE journal (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
       " row INTEGER NOT NULL, address TEXT NOT NULL, name TEXT NOT NULL, code TEXT NOT NULL,"
       " severity TEXT NOT NULL, text TEXT NOT NULL, cleared_ms INTEGER,"
       " acknowledged_ms INTEGER, acknowledged_by TEXT);"
       "CREATE INDEX journal_time ON journal(time_ms);"
       "CREATE INDEX journal_row ON journal(row, id);"
       "CREATE INDEX journal_alarms ON journal(id) WHERE severity = 'alarm';"
       "CREATE INDEX journal_open_alarms ON journal(id)"
       " WHERE severity = 'alarm' AND acknowledged_ms IS NULL;"
       "INSERT INTO journal (time_ms, row, address, name, code, severity, text) VALUES"
       " (1797400800123, 2, '127.0.19.2', 'B', 'fan_alarm_on', 'alarm', 'Вентилятор: авария');"
       "PRAGMA application_id=1364416362;");
  if (schema == 2)
    Exec(path,
         "ALTER TABLE journal ADD COLUMN run INTEGER; ALTER TABLE journal ADD COLUMN seq INTEGER;"
         "UPDATE journal SET run = 1797400800000, seq = 1; PRAGMA user_version=2;");
  else
    Exec(path, "PRAGMA user_version=1;");
}

QString OlderEntryLine() {
  return QString::fromUtf8(
      "2026-12-16T06:00:00.123Z,2,127.0.19.2,B,fan_alarm_on,alarm,Вентилятор: авария,,,,1");
}

int HoldsTables(const QString& path) {
  return Ask(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'alarm_holds'"))
      .toInt();
}

using AlarmHoldsTest = JournalFileTest;

TEST_F(AlarmHoldsTest, HoldsOutliveThePanelAreReplacedByTheirKeyAndEndWhenRemoved) {
  const AlarmHold row4 = RowOutOfService(4, 0, QString::fromUtf8("профилактика"));
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Path()));
    AlarmHoldTable holds;
    ASSERT_TRUE(holds.open(Path())) << qPrintable(holds.errorText());
    EXPECT_TRUE(holds.load().empty());
    EXPECT_TRUE(holds.errorText().isEmpty());
    ASSERT_TRUE(holds.put(Shelf(2, "fan", T0 + 3600000, QString::fromUtf8("замена"))));
    ASSERT_TRUE(holds.put(Shelf(2, "temperature", 0, QString::fromUtf8("датчик"))));
    ASSERT_TRUE(holds.put(Shelf(3, "fan", 0, QString::fromUtf8("другой ряд"))));
    ASSERT_TRUE(holds.put(row4));
    // The fan of row 2 shelved again: one shelf, the later one.
    ASSERT_TRUE(holds.put(Shelf(2, "fan", T0 + 7200000, QString::fromUtf8("замена, ещё час"))));
    store.record(Entry(T0, 2, JournalCode::Shelved, QString::fromUtf8("Вентилятор: отложена")));
  }
  {
    JournalStore store;  // the next start
    ASSERT_TRUE(store.open(Path()));
    AlarmHoldTable holds;
    ASSERT_TRUE(holds.open(Path()));
    const std::vector<AlarmHold> found = holds.load();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_TRUE(Holds(found, Shelf(2, "fan", T0 + 7200000, QString::fromUtf8("замена, ещё час"))));
    EXPECT_TRUE(Holds(found, Shelf(2, "temperature", 0, QString::fromUtf8("датчик"))));
    EXPECT_TRUE(Holds(found, Shelf(3, "fan", 0, QString::fromUtf8("другой ряд"))));
    EXPECT_TRUE(Holds(found, row4));
    EXPECT_EQ(found.back(), row4);  // oldest first: it was set last of all
    ASSERT_TRUE(holds.remove(AlarmHold::Kind::Shelf, 2, QStringLiteral("fan")));
    ASSERT_TRUE(holds.remove(AlarmHold::Kind::OutOfService, 4, QString()));
    // Gone already, or never there (another kind of the same row): no failure, no change.
    EXPECT_TRUE(holds.remove(AlarmHold::Kind::OutOfService, 4, QString()));
    EXPECT_TRUE(holds.remove(AlarmHold::Kind::OutOfService, 3, QString()));
    const std::vector<AlarmHold> left = holds.load();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].condition, QStringLiteral("temperature"));
    EXPECT_EQ(left[1].row, 3);
  }
  // The holds are no entries: the export has the header and the shelved entry.
  EXPECT_EQ(CsvLines(Path()).size(), 2);
}

// Reasons and logins are the operator's own texts: quotes, SQL, line breaks and
// 200 Cyrillic letters come back exactly as typed.
TEST_F(AlarmHoldsTest, TextsAreStoredExactly) {
  JournalStore store;
  ASSERT_TRUE(store.open(Path()));
  QString cyrillic;
  for (int i = 0; i < 200; ++i)
    cyrillic += QChar(0x0410 + i % 64);  // А..я
  ASSERT_EQ(cyrillic.size(), 200);
  const QString texts[] = {
      cyrillic,
      QString::fromUtf8("замена 'вентилятора' \"A\"; DROP TABLE alarm_holds; --"),
      QString::fromUtf8("строка 1\nстрока 2\r\nстрока 3\tконец\n"),
      QStringLiteral("%1 %2 ? :name @x $y"),
  };
  AlarmHoldTable holds;
  ASSERT_TRUE(holds.open(Path()));
  int row = 0;
  std::vector<AlarmHold> expected;
  for (const QString& text : texts) {
    AlarmHold h = RowOutOfService(++row, T0 + 60000, text);
    h.login = text.left(20);
    ASSERT_TRUE(holds.put(h)) << qPrintable(holds.errorText());
    expected.push_back(h);
  }
  AlarmHoldTable later;  // another connection reads what is in the file
  ASSERT_TRUE(later.open(Path()));
  EXPECT_EQ(later.load(), expected);
  EXPECT_EQ(
      Ask(Path(), QStringLiteral("SELECT length(reason) FROM alarm_holds WHERE row = 1")).toInt(),
      200);
}

TEST_F(AlarmHoldsTest, HoldsThatCannotBeAreRefused) {
  JournalStore store;
  ASSERT_TRUE(store.open(Path()));
  AlarmHoldTable holds;
  EXPECT_FALSE(holds.put(Shelf(1, "fan", 0, QStringLiteral("x"))));
  EXPECT_FALSE(holds.errorText().isEmpty()) << "used before it is open";
  ASSERT_TRUE(holds.open(Path()));
  const struct {
    const char* what;
    AlarmHold hold;
  } cases[] = {
      {"row 0", Shelf(0, "fan", 0, QStringLiteral("x"))},
      {"row 11", RowOutOfService(11, 0, QStringLiteral("x"))},
      {"a shelf without its alarm", Shelf(1, "", 0, QStringLiteral("x"))},
      {"a row's hold naming an alarm",
       [] {
         AlarmHold h = RowOutOfService(1, 0, QStringLiteral("x"));
         h.condition = QStringLiteral("fan");
         return h;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(holds.put(c.hold));
    EXPECT_FALSE(holds.errorText().isEmpty());
  }
  EXPECT_TRUE(holds.load().empty());
  EXPECT_TRUE(holds.put(Shelf(10, "link", 0, QStringLiteral("x"))));
  EXPECT_TRUE(holds.errorText().isEmpty());
}

// An older journal: readers (the export, the alarm report, the statistics view)
// read it as it is and leave it byte for byte; the panel brings it to schema 3
// with its entries, and readers read that too.
TEST_F(AlarmHoldsTest, AnOlderJournalIsReadAsItIsAndGainsTheTableWhenAPanelOpensIt) {
  for (int schema : {1, 2}) {
    SCOPED_TRACE(schema);
    const QString path = Dir.filePath(QStringLiteral("schema%1.sqlite").arg(schema));
    MakeOlderJournal(path, schema);
    const QByteArray before = ReadAll(path);
    {
      JournalConnection reader;
      ASSERT_TRUE(reader.open(path, JournalConnection::Mode::Read))
          << qPrintable(reader.errorText());
    }
    EXPECT_EQ(CsvLines(path), QStringList({QString::fromUtf8(JournalCsvHeader), OlderEntryLine()}));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(Ask(path, QStringLiteral("PRAGMA user_version")).toInt(), schema);
    EXPECT_EQ(HoldsTables(path), 0);

    {
      JournalStore store;
      ASSERT_TRUE(store.open(path)) << qPrintable(store.failureText());
      AlarmHoldTable holds;
      ASSERT_TRUE(holds.open(path)) << qPrintable(holds.errorText());
      ASSERT_TRUE(holds.put(Shelf(2, "fan", 0, QStringLiteral("x"))))
          << qPrintable(holds.errorText());
      store.record(
          Entry(T0 + 1000, 2, JournalCode::FanAlarmOff, QString::fromUtf8("Вентилятор: норма")));
    }
    EXPECT_EQ(Ask(path, QStringLiteral("PRAGMA user_version")).toInt(), 3);
    EXPECT_EQ(Ask(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    const QStringList lines = CsvLines(path);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], OlderEntryLine());
    EXPECT_TRUE(lines[2].contains(QStringLiteral("fan_alarm_off")));
    AlarmHoldTable again;
    ASSERT_TRUE(again.open(path));
    EXPECT_EQ(again.load(), std::vector<AlarmHold>{Shelf(2, "fan", 0, QStringLiteral("x"))});
  }
}

// The update is one transaction: when its last step fails, the columns its first
// steps added are gone again and the file keeps its schema, so the entries stay
// readable and a later try starts from where the file really is.
TEST_F(AlarmHoldsTest, AnUpdateThatFailsLeavesTheJournalAsItWas) {
  MakeOlderJournal(Path(), 1);
  // Something in the way of the last step: a table of that name is already there.
  Exec(Path(), "CREATE TABLE alarm_holds (x);");
  {
    JournalStore store;
    EXPECT_FALSE(store.open(Path()));
    EXPECT_TRUE(store.failureText().startsWith(
        QStringLiteral("cannot update the journal in %1: ").arg(Path())))
        << qPrintable(store.failureText());
  }
  EXPECT_EQ(Ask(Path(), QStringLiteral("PRAGMA user_version")).toInt(), 1);
  EXPECT_EQ(Ask(Path(), QStringLiteral("SELECT count(*) FROM pragma_table_info('journal')"
                                       " WHERE name IN ('run', 'seq')"))
                .toInt(),
            0);
  EXPECT_EQ(CsvLines(Path()), QStringList({QString::fromUtf8(JournalCsvHeader), OlderEntryLine()}));

  Exec(Path(), "DROP TABLE alarm_holds;");
  JournalStore store;
  ASSERT_TRUE(store.open(Path())) << qPrintable(store.failureText());
  EXPECT_EQ(Ask(Path(), QStringLiteral("PRAGMA user_version")).toInt(), 3);
}

// A journal of a later schema is refused by the panel, the holds and the readers
// alike, and left as it is.
TEST_F(AlarmHoldsTest, ANewerJournalIsRefusedUntouched) {
  MakeOlderJournal(Path(), 2);
  Exec(Path(), "PRAGMA user_version=4;");
  const QByteArray before = ReadAll(Path());
  const QString newer =
      QStringLiteral("%1 was written by a newer version (journal schema 4, this one 3)")
          .arg(Path());
  {
    JournalStore store;
    EXPECT_FALSE(store.open(Path()));
    EXPECT_EQ(store.failureText(), newer);
  }
  AlarmHoldTable holds;
  EXPECT_FALSE(holds.open(Path()));
  EXPECT_EQ(holds.errorText(), newer);
  EXPECT_FALSE(holds.isOpen());
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  EXPECT_EQ(exportJournalCsv(Path(), {}, out), newer);
  EXPECT_EQ(ReadAll(Path()), before);
}

// Paths that can hold no journal say why at open; a disk that fills up after the
// open says why at the write, and the holds already there stay.
TEST_F(AlarmHoldsTest, AFailureSaysWhy) {
  const QString fifo = Dir.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = Dir.filePath(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    QString path;
    QString error;
  } paths[] = {
      {folder, QStringLiteral("%1 is not a regular file").arg(folder)},
      {fifo, QStringLiteral("%1 is not a regular file").arg(fifo)},
      {Dir.filePath(QStringLiteral("missing/j.sqlite")),
       QStringLiteral("cannot open %1").arg(Dir.filePath(QStringLiteral("missing/j.sqlite")))},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path.toStdString());
    AlarmHoldTable holds;
    EXPECT_FALSE(holds.open(p.path));
    EXPECT_TRUE(holds.errorText().startsWith(p.error)) << qPrintable(holds.errorText());
    EXPECT_FALSE(holds.isOpen());
    EXPECT_FALSE(holds.put(Shelf(1, "fan", 0, QStringLiteral("x"))));
  }

  const QString small = Dir.filePath(QStringLiteral("small"));
  ScratchMount disk(small, "size=256k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error().toStdString()
                 << "); the full disk needs the right to mount";
  const QString path = small + QStringLiteral("/j.sqlite");
  {
    JournalStore store;
    ASSERT_TRUE(store.open(path)) << qPrintable(store.failureText());
  }
  AlarmHoldTable holds;
  ASSERT_TRUE(holds.open(path)) << qPrintable(holds.errorText());
  ASSERT_TRUE(holds.put(Shelf(1, "fan", 0, QStringLiteral("before"))));
  {
    // The rest of the disk taken by another file.
    QFile filler(small + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {}
  }
  bool refused = false;
  for (int row = 1; row <= 10 && !refused; ++row)
    refused = !holds.put(RowOutOfService(row, 0, QString(200, QChar(0x0416))));
  ASSERT_TRUE(refused) << "a full disk took every hold";
  EXPECT_TRUE(holds.errorText().startsWith(
      QStringLiteral("cannot write the alarm holds in %1: ").arg(path)))
      << qPrintable(holds.errorText());
  QFile::remove(small + QStringLiteral("/filler"));
  AlarmHoldTable later;
  ASSERT_TRUE(later.open(path)) << qPrintable(later.errorText());
  EXPECT_TRUE(Holds(later.load(), Shelf(1, "fan", 0, QStringLiteral("before"))));
}

}  // namespace
