// The alarm list "Аварии" driven as a screen reader or an automated test would:
// every control found by its accessible name, the lines sorted by priority then
// time and kept selected across updates, and each button's request with the
// shelving and out-of-service dialogs' checks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "panel/alarm/AlarmListWindow.h"
#include "panel/alarm/OutOfServiceDialog.h"
#include "panel/alarm/ShelveDialog.h"
#include "PanelTestSupport.h"
#include "tests/support/Utf8.h"

namespace {

template <typename W>
W* Named(QWidget& root, const char* name) {
  for (W* w : root.findChildren<W*>())
    if (w->accessibleName() == utf8(name))
      return w;
  ADD_FAILURE() << "no control named " << name;
  return nullptr;
}

AlarmListLine Line(int row, int condition, int rank, int64_t since, const char* alarm) {
  AlarmListLine l;
  l.row = row;
  l.condition = condition;
  l.address = QStringLiteral("127.0.22.%1").arg(row);
  l.alarm = utf8(alarm);
  l.priorityRank = rank;
  l.sinceMs = since;
  l.state = utf8("активна, не квитирована");
  return l;
}

class AlarmListTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureGuiApp();
    Owned = std::make_unique<AlarmListWindow>(QStringLiteral("/nonexistent/journal.sqlite"), 4);
    List().setClock([] { return int64_t(1797400800000); });
    std::vector<AlarmListLine> lines{Line(3, 2, 1, 1000, "Сигнал 1"),
                                     Line(5, 0, 0, 3000, "Вентилятор"),
                                     Line(2, 1, 0, 2000, "Температура")};
    AlarmListLine outOfService = Line(7, -1, 2, 500, "");
    outOfService.state = utf8("выведена из работы");
    lines.push_back(outOfService);
    List().setLines(lines);
    List().show();
  }
  AlarmListWindow& List() { return *Owned; }
  // As a click would, whatever modifier keys an earlier key press left behind.
  void Select(int row) {
    QTableWidget* table = List().table();
    table->selectionModel()->select(
        table->model()->index(RowOf(row), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  int RowOf(int row) {
    for (int r = 0; r < List().table()->rowCount(); ++r)
      if (List().table()->item(r, 0)->text() == QString::number(row))
        return r;
    return -1;
  }

  std::unique_ptr<AlarmListWindow> Owned;  // made once the application is there
};

TEST_F(AlarmListTest, LinesByPriorityThenTimeAndTheSelectionFollowsItsAlarm) {
  QTableWidget* table = Named<QTableWidget>(List(), "Список аварий");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(List().windowTitle(), utf8("Аварии"));
  ASSERT_EQ(table->rowCount(), 4);
  EXPECT_EQ(table->item(0, 3)->text(), utf8("Температура"));  // high, 2000
  EXPECT_EQ(table->item(1, 3)->text(), utf8("Вентилятор"));   // high, 3000
  EXPECT_EQ(table->item(2, 3)->text(), utf8("Сигнал 1"));     // medium
  EXPECT_EQ(table->item(3, 5)->text(), utf8("выведена из работы"));
  QStringList titles;
  for (int c = 0; c < table->columnCount(); ++c)
    titles << table->horizontalHeaderItem(c)->text();
  EXPECT_EQ(titles, AlarmListWindow::columnTitles());

  Select(3);
  // A new alarm above it: the selection stays with row 3's line.
  std::vector<AlarmListLine> lines = List().lines();
  lines.push_back(Line(1, 0, 0, 100, "Вентилятор"));
  List().setLines(lines);
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), RowOf(3));
}

TEST_F(AlarmListTest, AcknowledgeTheSelectedOrEveryAlarmAndSilence) {
  QSignalSpy acks(&List(), &AlarmListWindow::acknowledgeRequested);
  QSignalSpy silence(&List(), &AlarmListWindow::silenceRequested);
  Named<QPushButton>(List(), "Квитировать")->click();
  ASSERT_EQ(acks.count(), 1);
  EXPECT_TRUE(acks.at(0).at(0).value<QList<AlarmListWindow::Key>>().isEmpty());
  Select(5);
  Named<QPushButton>(List(), "Квитировать")->click();
  ASSERT_EQ(acks.count(), 2);
  EXPECT_EQ(acks.at(1).at(0).value<QList<AlarmListWindow::Key>>(),
            QList<AlarmListWindow::Key>({{5, 0}}));
  Named<QPushButton>(List(), "Тишина")->click();
  List().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&List()));
  QTest::keyClick(List().table(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(silence.count(), 2);
}

// Longer than the maximum (4 h here) and an empty reason are refused in the dialog,
// which stays open; then 1 h with a reason goes through.
TEST_F(AlarmListTest, ShelvingChecksTheLengthAndTheReason) {
  QSignalSpy shelves(&List(), &AlarmListWindow::shelveRequested);
  QPushButton* shelve = Named<QPushButton>(List(), "Отложить…");
  EXPECT_FALSE(shelve->isEnabled());  // nothing selected
  Select(2);
  ASSERT_TRUE(shelve->isEnabled());
  QStringList messages;
  List().setDialogRunner([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), utf8("Отложить аварию"));
    auto* duration = Named<QComboBox>(d, "Срок");
    auto* reason = Named<QLineEdit>(d, "Причина");
    auto* ok = Named<QPushButton>(d, "Отложить");
    auto* message = Named<QLabel>(d, "Сообщение");
    duration->setCurrentText(utf8("8 ч"));
    ok->click();
    messages << message->text();
    reason->setText(utf8("замена вентилятора"));
    ok->click();
    messages << message->text();
    EXPECT_EQ(d.result(), QDialog::Rejected);  // still open
    duration->setCurrentText(utf8("1 ч"));
    ok->click();
    return d.result() == QDialog::Accepted;
  });
  shelve->click();
  EXPECT_EQ(messages,
            QStringList({utf8("Укажите причину."), utf8("Дольше 4 ч откладывать нельзя.")}));
  ASSERT_EQ(shelves.count(), 1);
  EXPECT_EQ(shelves.at(0).at(0).value<AlarmListWindow::Key>(), (AlarmListWindow::Key{2, 1}));
  EXPECT_EQ(shelves.at(0).at(1).toLongLong(), 3600 * 1000);
  EXPECT_EQ(shelves.at(0).at(2).toString(), utf8("замена вентилятора"));

  // "до нормы" is no length at all.
  List().setDialogRunner([&](QDialog& d) {
    Named<QComboBox>(d, "Срок")->setCurrentText(utf8("до нормы"));
    Named<QLineEdit>(d, "Причина")->setText(utf8("x"));
    Named<QPushButton>(d, "Отложить")->click();
    return d.result() == QDialog::Accepted;
  });
  shelve->click();
  ASSERT_EQ(shelves.count(), 2);
  EXPECT_EQ(shelves.at(1).at(1).toLongLong(), 0);
}

TEST_F(AlarmListTest, OutOfServiceNeedsAReasonAndBackInServiceItsRowLine) {
  QSignalSpy out(&List(), &AlarmListWindow::outOfServiceRequested);
  QSignalSpy back(&List(), &AlarmListWindow::backInServiceRequested);
  QPushButton* backButton = Named<QPushButton>(List(), "Вернуть в работу");
  EXPECT_FALSE(backButton->isEnabled());
  Select(3);
  QString message;
  List().setDialogRunner([&](QDialog& d) {
    EXPECT_EQ(Named<QComboBox>(d, "Строка")->currentText(), utf8("Строка 3"));
    Named<QPushButton>(d, "Вывести")->click();
    message = Named<QLabel>(d, "Сообщение")->text();
    Named<QLineEdit>(d, "Причина")->setText(utf8("профилактика"));
    Named<QPushButton>(d, "Вывести")->click();
    return d.result() == QDialog::Accepted;
  });
  Named<QPushButton>(List(), "Вывести из работы…")->click();
  EXPECT_EQ(message, utf8("Укажите причину."));
  ASSERT_EQ(out.count(), 1);
  EXPECT_EQ(out.at(0).at(0).toInt(), 3);
  EXPECT_EQ(out.at(0).at(1).toString(), utf8("профилактика"));
  EXPECT_EQ(out.at(0).at(2).toLongLong(), 0);

  Select(7);
  ASSERT_TRUE(backButton->isEnabled());
  EXPECT_FALSE(Named<QPushButton>(List(), "Отложить…")->isEnabled());
  backButton->click();
  ASSERT_EQ(back.count(), 1);
  EXPECT_EQ(back.at(0).at(0).toInt(), 7);
}

}  // namespace
