// The alarm list's "Статистика" view on a real SQLite journal: the figures of the
// last 24 hours, 7 and 30 days side by side, read off the UI thread, found by the
// controls' accessible names; and a journal that cannot be read says why.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include "journal/JournalStore.h"
#include "panel/alarm/AlarmStatisticsView.h"
#include "tests/support/Wait.h"
#include "PanelTestSupport.h"
#include "tests/support/Utf8.h"

namespace {

constexpr int64_t Now = 1797400800000;  // 2026-12-16T06:00:00Z
constexpr int64_t H = 3600 * 1000;

// Looks the row up by its text in column 0, so the checks don't depend on row order.
QString Cell(QTableWidget* table, const QString& figure, int column) {
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->item(r, 0) && table->item(r, 0)->text() == figure)
      return table->item(r, column) ? table->item(r, column)->text() : QString();
  // A missing figure gives a text no check expects, so the failure names it; a missing cell in a
  // found row gives an empty string.
  return QStringLiteral("(no row %1)").arg(figure);
}

TEST(AlarmStatisticsTest, LastDayWeekAndMonthSideBySide) {
  EnsureGuiApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
  {
    // The store lives only in this block, so it is destroyed before the view gets the path.
    JournalStore store;
    ASSERT_TRUE(store.open(path));
    // 1 h, 3 days, 20 days and 40 days ago; the 3-day one acknowledged after 2 min.
    int n = 0;
    for (const int64_t ago : {H, 72 * H, 480 * H, 960 * H}) {
      JournalEntry e;
      e.timeMs = Now - ago;
      // n runs from 0 to 3, so the four alarms fall on rows 1 to 4, one each.
      e.row = 1 + n++;
      e.code = JournalCode::FanAlarmOn;
      e.severity = JournalSeverity::Alarm;
      e.text = utf8("Вентилятор: авария");
      e.clearedAtMs = e.timeMs + 10 * 60 * 1000;
      if (ago == 72 * H)
        e.acknowledgedAtMs = e.timeMs + 120 * 1000;
      store.record(e);
    }
  }
  AlarmStatisticsView view(path);
  // A fixed clock keeps the entries' ages the same whenever the test runs.
  view.setClock([] { return Now; });
  // Connected before the click, so the signal can't be missed.
  QSignalSpy refreshed(&view, &AlarmStatisticsView::refreshed);
  QPushButton* refresh = ByAccessibleName<QPushButton>(view, "Обновить");
  ASSERT_NE(refresh, nullptr);
  refresh->click();
  ASSERT_TRUE(WaitUntil([&] { return refreshed.count() == 1; }));
  QTableWidget* table = ByAccessibleName<QTableWidget>(view, "Показатели аварий");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), utf8("24 ч"));
  // Columns 1 to 3 are 24 h, 7 days and 30 days, each including the shorter ones: 1, then 1 + 1,
  // then 2 + 1. The 40-day entry is in none.
  EXPECT_EQ(Cell(table, utf8("Срабатываний"), 1), QStringLiteral("1"));
  EXPECT_EQ(Cell(table, utf8("Срабатываний"), 2), QStringLiteral("2"));
  EXPECT_EQ(Cell(table, utf8("Срабатываний"), 3), QStringLiteral("3"));
  // The 1 h entry was not acknowledged, so there is no median: a dash, not zero.
  EXPECT_EQ(Cell(table, utf8("Время до квитирования, медиана, с"), 1), utf8("—"));
  // One acknowledgement in the 7 days, so its own 120 s is the median, shown with a decimal comma.
  EXPECT_EQ(Cell(table, utf8("Время до квитирования, медиана, с"), 2), QStringLiteral("120,0"));
  // Column 4 holds the recommended value as text, not a period's figure.
  EXPECT_EQ(Cell(table, utf8("Высокий приоритет, %"), 4),
            utf8("≤ 25 % (EEMUA 191, ISA-18.2: 5 % высокого к 15 % среднего)"));
  EXPECT_TRUE(refresh->isEnabled());
}

TEST(AlarmStatisticsTest, UnreadableJournalSaysWhy) {
  EnsureGuiApp();
  QTemporaryDir dir;
  // The new folder is empty, so this journal file does not exist.
  AlarmStatisticsView view(dir.filePath(QStringLiteral("none.sqlite")));
  QSignalSpy refreshed(&view, &AlarmStatisticsView::refreshed);
  view.refresh();
  // The signal must come after a failed read too, or this wait runs out.
  ASSERT_TRUE(WaitUntil([&] { return refreshed.count() == 1; }));
  QLabel* status = ByAccessibleName<QLabel>(view, "Состояние статистики");
  ASSERT_NE(status, nullptr);
  // Only the prefix is fixed; the reason after it is printed if the check fails.
  EXPECT_TRUE(status->text().startsWith(utf8("Журнал не прочитан: ")))
      << qPrintable(status->text());
}

}  // namespace
