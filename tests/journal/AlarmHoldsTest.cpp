// The alarm holds in the journal's file: what one panel sets a later one finds,
// replaced by kind, row and condition and gone once removed, beside a running
// journal store; and a journal of the schema before them gains the table and
// keeps its entries.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "journal/AlarmHolds.h"
#include "journal/JournalStore.h"
#include "JournalTestSupport.h"

namespace {

AlarmHold Shelf(int row, const char* condition, int64_t until, const char* reason) {
  AlarmHold h;
  h.row = row;
  h.condition = QString::fromLatin1(condition);
  h.sinceMs = T0;
  h.untilMs = until;
  h.reason = QString::fromUtf8(reason);
  h.login = QStringLiteral("ivan");
  return h;
}

TEST(AlarmHoldsTest, HoldsOutliveThePanelAndEndWhenRemoved) {
  EnsureCoreApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("j.sqlite"));
  AlarmHold outOfService;
  outOfService.kind = AlarmHold::Kind::OutOfService;
  outOfService.row = 4;
  outOfService.sinceMs = T0;
  outOfService.reason = QString::fromUtf8("профилактика");
  outOfService.login = QStringLiteral("ivan");
  {
    JournalStore store;
    ASSERT_TRUE(store.open(path));
    AlarmHoldTable holds;
    ASSERT_TRUE(holds.open(path)) << qPrintable(holds.errorText());
    EXPECT_TRUE(holds.load().empty());
    ASSERT_TRUE(holds.put(Shelf(2, "fan", T0 + 3600000, "замена")));
    ASSERT_TRUE(holds.put(Shelf(2, "temperature", 0, "датчик")));
    ASSERT_TRUE(holds.put(outOfService));
    // The fan shelved again: one shelf, the later one.
    ASSERT_TRUE(holds.put(Shelf(2, "fan", T0 + 7200000, "замена, ещё час")));
    store.record(Entry(T0, 2, JournalCode::Shelved, QString::fromUtf8("Вентилятор: отложена")));
  }
  {
    JournalStore store;  // the next start
    ASSERT_TRUE(store.open(path));
    AlarmHoldTable holds;
    ASSERT_TRUE(holds.open(path));
    const std::vector<AlarmHold> found = holds.load();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NE(
        std::find(found.begin(), found.end(), Shelf(2, "fan", T0 + 7200000, "замена, ещё час")),
        found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), Shelf(2, "temperature", 0, "датчик")),
              found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), outOfService), found.end());
    ASSERT_TRUE(holds.remove(AlarmHold::Kind::Shelf, 2, QStringLiteral("fan")));
    ASSERT_TRUE(holds.remove(AlarmHold::Kind::OutOfService, 4, QString()));
    ASSERT_EQ(holds.load().size(), 1u);
    EXPECT_EQ(holds.load().front().condition, QStringLiteral("temperature"));
  }
  EXPECT_EQ(CsvLines(path).size(), 2);  // the header and the shelved entry
}

TEST(AlarmHoldsTest, AJournalOfTheSchemaBeforeGainsTheTable) {
  EnsureCoreApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("j.sqlite"));
  {
    JournalStore store;
    ASSERT_TRUE(store.open(path));
    store.record(Entry(T0, 1, JournalCode::Connected, QStringLiteral("x")));
  }
  {
    // As the version before left it: no holds table, schema 2.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE alarm_holds")));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version=2")));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("old"));
  JournalStore store;
  ASSERT_TRUE(store.open(path)) << qPrintable(store.failureText());
  AlarmHoldTable holds;
  ASSERT_TRUE(holds.open(path));
  EXPECT_TRUE(holds.put(Shelf(1, "fan", 0, "x"))) << qPrintable(holds.errorText());
  EXPECT_EQ(CsvLines(path).size(), 2);
}

}  // namespace
