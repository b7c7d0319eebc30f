// Shelving and out of service end to end, against simulated devices on 127.0.47.x
// with the tone recorded and the journal in a real SQLite file: a shelf that runs
// out brings its alarm back unacknowledged and sounding, "Вернуть" brings it back
// acknowledged and silent, "до нормы" ends as the condition clears, a row out of
// service keeps polling but never sounds and is listed once, and both kinds of
// hold outlive the panel (a second window on the same journal) and expire across
// its restart. The alarm list and its dialogs are driven by accessible names.
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "journal/AlarmHolds.h"
#include "journal/JournalStore.h"
#include "panel/alarm/AlarmListWindow.h"
#include "panel/alarm/OutOfServiceDialog.h"
#include "panel/alarm/ShelveDialog.h"
#include "panel/rows/NameEdit.h"
#include "panel/rows/Shape.h"
#include "tests/support/Loopback.h"
#include "tools/devsim/DevSim.h"
#include "PanelTestSupport.h"
#include "KeyTyping.h"
#include "JournalFileRows.h"
#include "tests/support/Utf8.h"

namespace {

using C = AlarmCondition;

// The journal's entries of one row as "code|severity|text", oldest first, read
// through SQLite as another program would.
QStringList JournalLines(const QString& path, int row) {
  return JournalFileRows(path, QStringLiteral("code, severity, text"),
                         QStringLiteral("row = %1 AND code IN ('fan_alarm_on', 'fan_alarm_off', "
                                        "'signal_lost', 'shelved', 'unshelved', "
                                        "'out_of_service', 'back_in_service')")
                             .arg(row),
                         QStringLiteral("|"));
}

// Each line of the alarm list as "row|alarm|state|until|reason".
QStringList Lines(QTableWidget* table) { return TableLines(table, {0, 3, 5, 8, 9}); }

// Answers the dialog that the next click opens as the operator would: fills it
// in and presses Return.
template <typename Dialog>
void AnswerNextDialog(std::function<void(Dialog&)> fill) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, fill] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    poll->stop();
    poll->deleteLater();
    fill(*dialog);
    QTest::keyClick(dialog, Qt::Key_Return);
    if (dialog->isVisible()) {  // refused: the test fails, the dialog goes
      ADD_FAILURE() << "dialog refused: " << qPrintable(dialog->message());
      dialog->reject();
    }
  });
  poll->start();
}

class AlarmHoldTest : public PanelDeviceFixture<LoopbackBlock::AlarmHolds> {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    JournalPath = Dir.filePath(QStringLiteral("j.sqlite"));
  }
  // A window on the test's settings and journal, as a start of the panel makes it.
  MainWindow& Start() {
    Store = std::make_unique<JournalStore>();
    EXPECT_TRUE(Store->open(JournalPath));
    MainWindow& f = MakeWindow();
    f.journal().setStore(Store.get());
    f.soundOption()->setChecked(true);
    f.show();
    return f;
  }
  // The panel closed: its window saved and gone, its journal written and closed.
  void Stop() {
    Window.reset();
    Store->flush();
    Store.reset();
  }
  const AlarmRecord& Record(int row, C c) { return Window->alarmTick().alarms().record(row, c); }
  // Ticks pass (each a chance to sound) and none sounds.
  void ExpectSilentTicks(int ticks) {
    Tones.clear();
    QSignalSpy spy(Window->alarmTick().timer(), &QTimer::timeout);
    ASSERT_TRUE(WaitUntil([&] { return spy.count() >= ticks; }));
    EXPECT_TRUE(Tones.empty());
  }
  QTableWidget* OpenList() {
    Window->activateWindow();
    QTest::keyClick(Window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    AlarmListWindow& list = Window->alarmList();
    EXPECT_TRUE(list.isVisible());
    return ByAccessibleName<QTableWidget>(list, "Список аварий");
  }
  void Select(QTableWidget* table, int line) {
    table->selectionModel()->select(
        table->model()->index(line, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QPushButton* Button(const char* name) {
    return ByAccessibleName<QPushButton>(Window->alarmList(), name);
  }

  QString JournalPath;
  std::unique_ptr<JournalStore> Store;
};

// A shelf beyond the (test's short) maximum is refused; one within it keeps the
// fan alarm silent, with the device's colour and the shelf in words on its
// indicator, until its time runs out: then the alarm is unacknowledged and sounds
// at the next tick. "Вернуть" through the tick brings it back acknowledged and
// silent; the condition's changes while shelved are journaled as warnings.
TEST_F(AlarmHoldTest, ShelfRunsOutAndSoundsAgainAndTheOperatorsReturnIsAcknowledged) {
  auto a = Device(1, 0x11);  // fan alarm
  MainWindow& f = Start();
  AlarmTick& tick = f.alarmTick();
  tick.setMaxShelveMs(3000);
  Link(0, 1);
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));
  const QColor red = f.row(0).fan()->fillColor();

  EXPECT_EQ(tick.shelve({{0, C::Fan}}, 60000, utf8("ремонт")),
            utf8("Дольше 3,0 с откладывать нельзя."));
  EXPECT_EQ(tick.shelve({{0, C::Fan}}, 2000, utf8("  ")), utf8("Укажите причину."));
  EXPECT_EQ(Record(0, C::Fan).state, AlarmState::ActiveUnacknowledged) << "refused, unchanged";

  std::vector<QDateTime> toneTimes;
  f.setTonePlayer([&](uint16_t, uint32_t) { toneTimes.push_back(QDateTime::currentDateTime()); });
  ASSERT_EQ(tick.shelve({{0, C::Fan}}, 2000, utf8(" ремонт ")), QString());
  const QDateTime until = Record(0, C::Fan).shelvedUntil;
  EXPECT_EQ(Record(0, C::Fan).state, AlarmState::Shelved);
  EXPECT_EQ(f.row(0).fan()->fillColor(), red);
  EXPECT_TRUE(f.row(0).fan()->accessibleDescription().endsWith(
      utf8("отложена до %1 (ремонт)").arg(until.toString(QStringLiteral("HH:mm")))))
      << qPrintable(f.row(0).fan()->accessibleDescription());
  EXPECT_TRUE(f.row(0).fan()->toolTip().contains(utf8("отложена до"))) << "the tip says it too";

  // Silent while shelved; the first tick after its end sounds.
  ASSERT_TRUE(WaitUntil([&] { return !toneTimes.empty(); }));
  EXPECT_GE(toneTimes.front(), until);
  EXPECT_LT(toneTimes.front(), until.addMSecs(1500));
  EXPECT_EQ(Record(0, C::Fan).state, AlarmState::ActiveUnacknowledged);
  EXPECT_FALSE(f.row(0).fan()->accessibleDescription().contains(utf8("отложена")));

  // Shelved again; its condition clears and comes back meanwhile; then returned.
  tick.setMaxShelveMs(3600 * 1000);
  ASSERT_EQ(tick.shelve({{0, C::Fan}}, 600 * 1000, utf8("датчик")), QString());
  const QDateTime until2 = Record(0, C::Fan).shelvedUntil;
  a->update([](DevSimState& s) { s.flags = 0x01; });
  ASSERT_TRUE(WaitUntil([&] { return !Record(0, C::Fan).conditionOn; }));
  a->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(WaitUntil([&] { return Record(0, C::Fan).conditionOn; }));
  EXPECT_EQ(Record(0, C::Fan).state, AlarmState::Shelved);
  tick.unshelve({{0, C::Fan}});
  EXPECT_EQ(Record(0, C::Fan).state, AlarmState::ActiveAcknowledged);
  EXPECT_EQ(Record(0, C::Fan).acknowledgedBy, loginName());
  toneTimes.clear();
  QSignalSpy ticks(tick.timer(), &QTimer::timeout);
  ASSERT_TRUE(WaitUntil([&] { return ticks.count() >= 3; }));
  EXPECT_TRUE(toneTimes.empty()) << "acknowledged: silent";

  Stop();
  const QString hhmm = until.toString(QStringLiteral("HH:mm"));
  const QStringList journal = JournalLines(JournalPath, 1);
  EXPECT_EQ(
      journal,
      QStringList(
          {utf8("fan_alarm_on|alarm|Вентилятор: авария (первая)"),
           utf8("shelved|info|Вентилятор: отложена до %1 (ремонт), %2").arg(hhmm, loginName()),
           utf8("unshelved|info|Вентилятор: возвращена (expired)"),
           utf8("shelved|info|Вентилятор: отложена до %1 (датчик), %2")
               .arg(until2.toString(QStringLiteral("HH:mm")), loginName()),
           utf8("fan_alarm_off|info|Вентилятор: норма"),
           utf8("fan_alarm_on|warning|Вентилятор: авария"),
           utf8("unshelved|info|Вентилятор: возвращена (%1)").arg(loginName())}))
      << qPrintable(journal.join('\n'));
}

// The list's "Отложить…" with "до нормы" keeps the shelved line with its end and
// reason until the device says the fan is normal again; one shelved for 15 min
// comes back acknowledged with "Вернуть". Both through the dialog, found and
// filled in by accessible names; the buttons only act where they can.
TEST_F(AlarmHoldTest, TheListShelvesUntilNormalAndReturnsAShelf) {
  auto a = Device(2, 0x11, false);  // fan alarm, input signal 1 lost
  MainWindow& f = Start();
  Link(3, 2);
  ASSERT_TRUE(
      WaitUntil([&] { return Record(3, C::Fan).active() && Record(3, C::Signal1).active(); }));
  QTableWidget* table = OpenList();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(Lines(table), QStringList({utf8("4|Вентилятор|авария, не квитирована||"),
                                       utf8("4|Сигнал 1|авария, не квитирована||")}));
  EXPECT_FALSE(Button("Отложить…")->isEnabled()) << "nothing selected";
  EXPECT_FALSE(Button("Вернуть")->isEnabled());

  Select(table, 0);
  ASSERT_TRUE(Button("Отложить…")->isEnabled());
  AnswerNextDialog<ShelveDialog>([](ShelveDialog& d) {
    ByAccessibleName<QRadioButton>(d, "до нормы")->click();
    Type(ByAccessibleName<QLineEdit>(d, "Причина"), utf8("датчик"));
  });
  Button("Отложить…")->click();
  EXPECT_EQ(Record(3, C::Fan).state, AlarmState::Shelved);
  EXPECT_FALSE(Record(3, C::Fan).shelvedUntil.isValid());
  EXPECT_EQ(Lines(table).value(0), utf8("4|Вентилятор|отложена, авария|до нормы|датчик"));
  EXPECT_TRUE(f.row(3).fan()->accessibleDescription().endsWith(utf8("отложена до нормы (датчик)")));
  EXPECT_FALSE(Button("Отложить…")->isEnabled()) << "shelved already";
  EXPECT_TRUE(Button("Вернуть")->isEnabled());
  ExpectSilentTicks(2);

  // The signal's line, for 15 minutes, then back with "Вернуть".
  Select(table, 1);
  AnswerNextDialog<ShelveDialog>([](ShelveDialog& d) {
    ByAccessibleName<QRadioButton>(d, "15 мин")->click();
    Type(ByAccessibleName<QLineEdit>(d, "Причина"), utf8("кабель"));
  });
  Button("Отложить…")->click();
  ASSERT_EQ(Record(3, C::Signal1).state, AlarmState::Shelved);
  EXPECT_NEAR(QDateTime::currentDateTime().msecsTo(Record(3, C::Signal1).shelvedUntil),
              15 * 60 * 1000, 60 * 1000);
  EXPECT_TRUE(Lines(table).value(1).contains(utf8(", ещё 15 мин|кабель")))
      << qPrintable(Lines(table).value(1));
  Select(table, 1);
  Button("Вернуть")->click();
  EXPECT_EQ(Record(3, C::Signal1).state, AlarmState::ActiveAcknowledged);
  EXPECT_EQ(Lines(table).value(1), utf8("4|Сигнал 1|авария, квитирована||"));

  // The fan normal again: its shelf ends with it, and the line goes.
  a->update([](DevSimState& s) { s.flags = 0x01; });
  ASSERT_TRUE(WaitUntil([&] { return Record(3, C::Fan).state == AlarmState::Normal; }));
  ASSERT_TRUE(WaitUntil([&] { return Lines(table).size() == 1; }))
      << qPrintable(Lines(table).join('\n'));

  Stop();
  const QStringList journal = JournalLines(JournalPath, 4);
  EXPECT_TRUE(journal.contains(
      utf8("shelved|info|Вентилятор: отложена до нормы (датчик), %1").arg(loginName())))
      << qPrintable(journal.join('\n'));
  EXPECT_TRUE(journal.contains(utf8("unshelved|info|Сигнал 1: возвращена (%1)").arg(loginName())));
  EXPECT_EQ(journal.back(), utf8("unshelved|info|Вентилятор: возвращена (expired)"));
  AlarmHoldTable holds;
  ASSERT_TRUE(holds.open(JournalPath));
  EXPECT_TRUE(holds.load().empty()) << "every hold ended";
}

// "Вывести из работы…" for the row chosen in "Строка": its alarms go quiet and off
// the list, which lists the row once; the row keeps polling and its colours. The
// hold outlives the panel: the next start has the row out of service from its
// first status on, its fan alarm journaled as a warning, until "Вернуть в работу"
// brings the fan as a new unacknowledged alarm that sounds.
TEST_F(AlarmHoldTest, RowOutOfServiceOutlivesARestartUntilItIsBack) {
  auto a = Device(3, 0x11);  // fan alarm
  {
    MainWindow& f = Start();
    Link(2, 3);
    ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));
    QTableWidget* table = OpenList();
    ASSERT_NE(table, nullptr);
    QComboBox* row = ByAccessibleName<QComboBox>(f.alarmList(), "Строка");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(Button("Вернуть в работу")->isEnabled());
    Select(table, 0);
    EXPECT_EQ(row->currentIndex(), 2) << "the selected line's row";
    EXPECT_EQ(
        row->currentText(),
        utf8("Строка 3, %1").arg(QString::fromStdString(loopback(LoopbackBlock::AlarmHolds, 3))));
    AnswerNextDialog<OutOfServiceDialog>([](OutOfServiceDialog& d) {
      Type(ByAccessibleName<QLineEdit>(d, "Причина"), utf8("профилактика"));
    });
    Button("Вывести из работы…")->click();
    ASSERT_TRUE(f.alarmTick().alarms().isOutOfService(2));
    EXPECT_EQ(Lines(table), QStringList({utf8("3||выведена из работы||профилактика")}));
    EXPECT_TRUE(Button("Вернуть в работу")->isEnabled());
    EXPECT_FALSE(Button("Вывести из работы…")->isEnabled());
    EXPECT_TRUE(f.row(2).linkBox()->accessibleDescription().contains(utf8("выведена из работы")));
    ExpectSilentTicks(3);
    EXPECT_TRUE(f.row(2).channel1Button()->isEnabled()) << "still polled";
    Stop();
  }
  EXPECT_EQ(JournalLines(JournalPath, 3).back(),
            utf8("out_of_service|info|Выведена из работы (профилактика), %1").arg(loginName()));

  MainWindow& f = Start();  // the settings still tick row 3
  ASSERT_TRUE(f.alarmTick().alarms().isOutOfService(2)) << "from the start";
  ASSERT_TRUE(WaitUntil([&] { return Record(2, C::Fan).conditionOn; }));
  EXPECT_EQ(Record(2, C::Fan).state, AlarmState::OutOfService);
  ExpectSilentTicks(3);
  QTableWidget* table = OpenList();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Lines(table), QStringList({utf8("3||выведена из работы||профилактика")}));
  ByAccessibleName<QComboBox>(f.alarmList(), "Строка")->setCurrentIndex(2);
  Button("Вернуть в работу")->click();
  EXPECT_EQ(Record(2, C::Fan).state, AlarmState::ActiveUnacknowledged);
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));
  EXPECT_EQ(Lines(table), QStringList({utf8("3|Вентилятор|авария, не квитирована||")}));
  EXPECT_FALSE(f.row(2).linkBox()->accessibleDescription().contains(utf8("выведена")));
  Stop();

  const QStringList journal = JournalLines(JournalPath, 3);
  ASSERT_GE(journal.size(), 3);
  EXPECT_EQ(journal.mid(journal.size() - 3),
            QStringList({utf8("fan_alarm_on|warning|Вентилятор: авария"),
                         utf8("back_in_service|info|Возвращена в работу (%1)").arg(loginName()),
                         utf8("fan_alarm_on|alarm|Вентилятор: авария (первая)")}))
      << qPrintable(journal.join('\n'));
}

// A shelf and a row's end of service whose times run out while the panel is
// closed end at the next start, journaled as expired and gone from the hold
// table; the fan alarm still there is a new one that sounds, the row's lost
// signal a new alarm.
TEST_F(AlarmHoldTest, HoldsThatRanOutWhileClosedEndAtTheNextStart) {
  auto a = Device(4, 0x11);
  auto b = Device(5, 0x01, false);  // input signal 1 lost
  QDateTime until;
  {
    MainWindow& f = Start();
    f.alarmTick().setMaxShelveMs(5000);
    Link(5, 4);
    Link(7, 5);
    ASSERT_TRUE(WaitUntil([&] { return Record(5, C::Fan).active(); }));
    ASSERT_EQ(f.alarmTick().shelve({{5, C::Fan}}, 1500, utf8("замена")), QString());
    until = Record(5, C::Fan).shelvedUntil;
    ASSERT_EQ(f.alarmTick().takeOutOfService(7, utf8("кабель"), until), QString());
    EXPECT_EQ(f.alarmTick().takeOutOfService(6, utf8("кабель"), until.addSecs(-60)),
              utf8("Время окончания уже прошло."));
    Stop();
  }
  {
    AlarmHoldTable holds;
    ASSERT_TRUE(holds.open(JournalPath));
    std::vector<AlarmHold> kept = holds.load();
    ASSERT_EQ(kept.size(), 2u);
    if (kept[0].kind != AlarmHold::Kind::Shelf)
      std::swap(kept[0], kept[1]);
    EXPECT_EQ(kept[1].kind, AlarmHold::Kind::OutOfService);
    EXPECT_EQ(kept[1].row, 8);
    EXPECT_EQ(kept[1].untilMs, until.toMSecsSinceEpoch());
    EXPECT_EQ(kept[1].reason, utf8("кабель"));
    EXPECT_EQ(kept[0].kind, AlarmHold::Kind::Shelf);
    EXPECT_EQ(kept[0].row, 6);
    EXPECT_EQ(kept[0].condition, QStringLiteral("fan"));
    EXPECT_EQ(kept[0].untilMs, until.toMSecsSinceEpoch());
    EXPECT_EQ(kept[0].reason, utf8("замена"));
  }
  ASSERT_TRUE(WaitUntil([&] { return QDateTime::currentDateTime() > until; }));

  Tones.clear();
  MainWindow& f = Start();
  EXPECT_FALSE(f.alarmTick().alarms().anyHeld()) << "ended before any row reports";
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));
  EXPECT_EQ(Record(5, C::Fan).state, AlarmState::ActiveUnacknowledged);
  EXPECT_FALSE(f.alarmTick().alarms().isOutOfService(7));
  ASSERT_TRUE(WaitUntil([&] { return Record(7, C::Signal1).active(); }));
  EXPECT_EQ(Record(7, C::Signal1).state, AlarmState::ActiveUnacknowledged);
  Stop();

  const QStringList journal = JournalLines(JournalPath, 6);
  EXPECT_TRUE(journal.contains(utf8("unshelved|info|Вентилятор: возвращена (expired)")))
      << qPrintable(journal.join('\n'));
  const QStringList row8 = JournalLines(JournalPath, 8);
  EXPECT_TRUE(row8.contains(utf8("back_in_service|info|Возвращена в работу (expired)")))
      << qPrintable(row8.join('\n'));
  EXPECT_TRUE(row8.back().startsWith(QStringLiteral("signal_lost|alarm|")))
      << qPrintable(row8.join('\n'));
  AlarmHoldTable holds;
  ASSERT_TRUE(holds.open(JournalPath));
  EXPECT_TRUE(holds.load().empty());
}

}  // namespace
