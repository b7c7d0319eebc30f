// The alarm list "Аварии" driven as a screen reader or an automated test would,
// every control found by its accessible name: against simulated devices on
// 127.0.41.x with the tone recorded, Ctrl+Shift+L opens it (a second press raises
// it), its lines follow the alarms (by priority, then time; the first of a burst
// marked; one that returned to normal unacknowledged kept), its "Квитировать"
// acknowledges the selected alarm or all of them and its "Тишина" silences.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "panel/alarm/AlarmListWindow.h"
#include "panel/rows/NameEdit.h"
#include "tests/support/Loopback.h"
#include "tools/devsim/DevSim.h"
#include "PanelTestSupport.h"
#include "tests/support/Utf8.h"

namespace {

// Each line as "row alarm priority state first".
QStringList Lines(QTableWidget* table) { return TableLines(table, {0, 3, 4, 5, 10}); }

// The list's devices are the block's hosts 11 up; silence keeps to the others.
using AlarmListTest = PanelDeviceFixture<LoopbackBlock::AlarmManagement, 10>;

TEST_F(AlarmListTest, TheListFollowsTheAlarmsAndActsOnThem) {
  auto a = Device(1, 0x01, false);  // input signal 1 lost: medium
  auto b = Device(2, 0x01);
  MainWindow& f = MakeWindow();
  f.soundOption()->setChecked(true);
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  Link(1, 1);
  ASSERT_TRUE(WaitUntil(
      [&] { return f.alarmTick().alarms().record(1, AlarmCondition::Signal1).active(); }));
  Link(6, 2);
  ASSERT_TRUE(WaitUntil([&] { return f.row(6).channel1Button()->isEnabled(); }));
  b->update([](DevSimState& s) { s.flags = 0x11; });  // fan: high, after the signal
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));

  f.row(6).nameEdit()->setFocus();
  QTest::keyClick(f.row(6).nameEdit(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  AlarmListWindow& list = f.alarmList();
  ASSERT_TRUE(list.isVisible());
  EXPECT_EQ(list.windowTitle(), utf8("Аварии"));
  QStringList titles;
  for (int c = 0; c < ByAccessibleName<QTableWidget>(list, "Список аварий")->columnCount(); ++c)
    titles
        << ByAccessibleName<QTableWidget>(list, "Список аварий")->horizontalHeaderItem(c)->text();
  EXPECT_EQ(titles,
            QStringList({utf8("Строка"), utf8("Адрес"), utf8("Имя"), utf8("Авария"),
                         utf8("Приоритет"), utf8("Состояние"), utf8("С"), utf8("Квитирована"),
                         utf8("Отложена до"), utf8("Причина"), utf8("Первая")}));
  EXPECT_EQ(titles, AlarmListWindow::columnTitles());
  QTableWidget* table = ByAccessibleName<QTableWidget>(list, "Список аварий");
  ASSERT_NE(table, nullptr);
  // High before medium; the signal came first while all was quiet: first-out.
  EXPECT_EQ(Lines(table), QStringList({utf8("7|Вентилятор|высокий|авария, не квитирована|"),
                                       utf8("2|Сигнал 1|средний|авария, не квитирована|первая")}));
  EXPECT_EQ(table->item(0, 1)->text(),
            QString::fromStdString(loopback(LoopbackBlock::AlarmManagement, 12)));

  // "Тишина" silences without acknowledging.
  ByAccessibleName<QPushButton>(list, "Тишина")->click();
  EXPECT_TRUE(f.alarmTick().silencedUntil().isValid());
  EXPECT_EQ(Lines(table).front(), utf8("7|Вентилятор|высокий|авария, не квитирована|"));

  // "Квитировать" with the fan's line selected acknowledges only it.
  table->selectionModel()->select(table->model()->index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ByAccessibleName<QPushButton>(list, "Квитировать")->click();
  EXPECT_EQ(f.alarmTick().alarms().record(6, AlarmCondition::Fan).state,
            AlarmState::ActiveAcknowledged);
  EXPECT_EQ(f.alarmTick().alarms().record(1, AlarmCondition::Signal1).state,
            AlarmState::ActiveUnacknowledged);
  EXPECT_TRUE(table->item(0, 7)->text().endsWith(QLatin1Char(' ') + loginName()))
      << qPrintable(table->item(0, 7)->text());

  // The signal returns before anyone acknowledged it: still listed, then gone with
  // "Квитировать" and nothing selected.
  a->update([](DevSimState& s) { s.signal1 = true; });
  ASSERT_TRUE(WaitUntil([&] {
    return Lines(table).value(1) == utf8("2|Сигнал 1|средний|норма, не квитирована|первая");
  })) << qPrintable(Lines(table).join('\n'));
  table->clearSelection();
  ByAccessibleName<QPushButton>(list, "Квитировать")->click();
  EXPECT_EQ(Lines(table), QStringList({utf8("7|Вентилятор|высокий|авария, квитирована|")}));

  // A second press raises the same window.
  list.hide();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QTest::keyClick(f.row(6).nameEdit(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(&f.alarmList(), &list);
  EXPECT_TRUE(list.isVisible());
  EXPECT_NE(ByAccessibleName<QWidget>(list, "Статистика"), nullptr);
}

}  // namespace
