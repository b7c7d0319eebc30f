// The chatter filter, first-out and the link alarm through the window, against
// simulated devices on 127.0.46.x with the tone recorded and the journal in a
// real SQLite file: a condition shorter than the delay is a warning entry only
// (no tone, no line in "Аварии"), a longer one becomes the alarm, raised in
// place; the count lets the Nth coming through and chattering is journaled once
// per spell; "(первая)" marks the first alarm of a burst only; a ticked row
// without its device is the link alarm after the wait, cleared when it links.
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>

#include "app/RowMetrics.h"
#include "journal/AlarmHistory.h"
#include "journal/JournalStore.h"
#include "model/AlarmReport.h"
#include "panel/alarm/AlarmListWindow.h"
#include "tests/support/Loopback.h"
#include "tests/support/Utf8.h"
#include "tools/devsim/DevSim.h"
#include "PanelTestSupport.h"
#include "JournalFileRows.h"

namespace {

class AlarmFilterTest : public PanelDeviceFixture<LoopbackBlock::AlarmFilter> {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    JournalPath = Dir.filePath(QStringLiteral("j.sqlite"));
    ASSERT_TRUE(Store.open(JournalPath)) << qPrintable(Store.failureText());
  }
  MainWindow& Panel(ChatterOptions filter, int64_t linkWaitMs = 10000) {
    MainWindow& f = MakeWindow();
    f.journal().setStore(&Store);
    f.alarmTick().setFilter(filter, linkWaitMs);
    f.soundOption()->setChecked(true);
    f.alarmList();  // made, so that its lines follow the alarms
    return f;
  }
  bool Shows(int r, uint8_t flag) const {
    const std::optional<DeviceStatus> d = shownStatus(Window->row(r).state());
    return d && d->has(flag);
  }
  const AlarmRecord& Record(int r, AlarmCondition c) const {
    return Window->alarmTick().alarms().record(r, c);
  }
  // The journal's entries of these codes as "code severity text cleared|open", in
  // the order written.
  QStringList Written(const QString& codes) {
    Store.flush();
    return JournalFileRows(JournalPath,
                           QStringLiteral("code, severity, text, CASE WHEN cleared_ms IS NULL "
                                          "THEN 'open' ELSE 'cleared' END"),
                           QStringLiteral("code IN (%1)").arg(codes));
  }

  QString JournalPath;
  JournalStore Store;
};

// A 4 s delay: a fan alarm that clears sooner is the device's event only, a
// warning, without tone or line; one that holds sounds once the delay is over and
// its own entry becomes the alarm (the first of its burst), with no second entry.
TEST_F(AlarmFilterTest, TheDelayHoldsBackAShortConditionAndLetsALongOneThrough) {
  auto device = Device(1);
  MainWindow& f = Panel({4000, 0});
  Link(0, 1);
  ASSERT_TRUE(WaitUntil([&] { return f.row(0).state().status.has_value(); }));

  device->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(WaitUntil([&] { return Shows(0, StatusFlag::FanAlarm); }));
  device->update([](DevSimState& s) { s.flags = 0x01; });
  ASSERT_TRUE(WaitUntil([&] { return !Shows(0, StatusFlag::FanAlarm); }));
  EXPECT_TRUE(Tones.empty());
  EXPECT_EQ(Record(0, AlarmCondition::Fan).state, AlarmState::Normal);
  EXPECT_TRUE(f.alarmList().lines().empty());
  EXPECT_EQ(Written(QStringLiteral("'fan_alarm_on', 'fan_alarm_off'")),
            QStringList({utf8("fan_alarm_on warning Вентилятор: авария cleared"),
                         utf8("fan_alarm_off info Вентилятор: норма open")}));

  device->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(WaitUntil([&] { return Shows(0, StatusFlag::FanAlarm); }));
  QElapsedTimer held;
  held.start();
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }, std::chrono::seconds(20)));
  EXPECT_GE(held.elapsed(), 3500);  // the delay, less the time the status took to show
  EXPECT_EQ(Record(0, AlarmCondition::Fan).state, AlarmState::ActiveUnacknowledged);
  ASSERT_EQ(f.alarmList().lines().size(), 1u);
  EXPECT_EQ(f.alarmList().lines().front().alarm, utf8("Вентилятор"));
  EXPECT_TRUE(f.alarmList().lines().front().firstOut);
  EXPECT_EQ(Written(QStringLiteral("'fan_alarm_on', 'fan_alarm_off'")),
            QStringList({utf8("fan_alarm_on warning Вентилятор: авария cleared"),
                         utf8("fan_alarm_off info Вентилятор: норма open"),
                         utf8("fan_alarm_on alarm Вентилятор: авария (первая) open")}));
  // The report counts the one that became the alarm, not the one held back.
  const int64_t to = journalNow() + 1, from = to - 3600 * 1000;
  AlarmHistory history;
  ASSERT_EQ(readAlarmHistory(JournalPath, alarmHistoryCodes(), from, to, history), QString());
  EXPECT_EQ(alarmReport(history.entries, from, to).activations, 1);
}

// A count of 3 within 60 s: the first two flickers of a signal are warnings, the
// third is the alarm at once and begins a spell of chattering, journaled once and
// shown in the list; the fourth is an alarm too, and no second "chattering".
TEST_F(AlarmFilterTest, TheCountLetsTheThirdThroughAndChatteringIsJournaledOnce) {
  auto device = Device(2);
  MainWindow& f = Panel({60000, 3});
  Link(0, 2);
  ASSERT_TRUE(WaitUntil([&] { return f.row(0).state().status.has_value(); }));
  const auto flicker = [&] {
    device->update([](DevSimState& s) { s.signal1 = 0; });
    EXPECT_TRUE(WaitUntil([&] { return !shownStatus(f.row(0).state())->signal1; }));
    device->update([](DevSimState& s) { s.signal1 = 1; });
    EXPECT_TRUE(WaitUntil([&] { return shownStatus(f.row(0).state())->signal1; }));
  };
  flicker();
  flicker();
  EXPECT_EQ(Record(0, AlarmCondition::Signal1).state, AlarmState::Normal);
  EXPECT_TRUE(f.alarmList().lines().empty());
  flicker();
  // Cleared before anyone acknowledged it: it waits in the list.
  EXPECT_EQ(Record(0, AlarmCondition::Signal1).state, AlarmState::ReturnedUnacknowledged);
  ASSERT_EQ(f.alarmList().lines().size(), 1u);
  EXPECT_TRUE(f.alarmList().lines().front().state.endsWith(utf8(", дребезг")))
      << qPrintable(f.alarmList().lines().front().state);
  flicker();
  EXPECT_TRUE(Tones.empty()) << "a lost signal is no horn alarm";

  EXPECT_EQ(Written(QStringLiteral("'signal_lost', 'chattering'")),
            QStringList({utf8("signal_lost warning Сигнал 1: нет cleared"),
                         utf8("signal_lost warning Сигнал 1: нет cleared"),
                         utf8("signal_lost alarm Сигнал 1: нет (первая) cleared"),
                         utf8("chattering warning Сигнал 1: дребезг open"),
                         utf8("signal_lost alarm Сигнал 1: нет cleared")}));
}

// Without a filter: of a burst on two rows only the first alarm is first-out, in
// the list and in its entry's words; once every alarm is acknowledged and gone,
// the next alarm begins a new burst.
TEST_F(AlarmFilterTest, FirstOutMarksTheFirstAlarmOfABurstOnly) {
  auto a = Device(3);
  auto b = Device(4);
  MainWindow& f = Panel({});
  Link(0, 3);
  Link(1, 4);
  ASSERT_TRUE(WaitUntil(
      [&] { return f.row(0).state().status.has_value() && f.row(1).state().status.has_value(); }));
  a->update([](DevSimState& s) { s.flags = 0x11; });
  ASSERT_TRUE(WaitUntil([&] { return Record(0, AlarmCondition::Fan).active(); }));
  b->update([](DevSimState& s) { s.flags = 0x21; });
  ASSERT_TRUE(WaitUntil([&] { return Record(1, AlarmCondition::Temperature).active(); }));
  EXPECT_TRUE(Record(0, AlarmCondition::Fan).firstOut);
  EXPECT_FALSE(Record(1, AlarmCondition::Temperature).firstOut);

  a->update([](DevSimState& s) { s.flags = 0x01; });
  b->update([](DevSimState& s) { s.flags = 0x01; });
  ASSERT_TRUE(WaitUntil([&] {
    return !Record(0, AlarmCondition::Fan).active() &&
           !Record(1, AlarmCondition::Temperature).active();
  }));
  f.alarmTick().acknowledgeAll();
  EXPECT_TRUE(f.alarmList().lines().empty());
  b->update([](DevSimState& s) { s.flags = 0x21; });
  ASSERT_TRUE(WaitUntil([&] { return Record(1, AlarmCondition::Temperature).active(); }));

  EXPECT_EQ(Written(QStringLiteral("'fan_alarm_on', 'temperature_alarm_on'")),
            QStringList({utf8("fan_alarm_on alarm Вентилятор: авария (первая) cleared"),
                         utf8("temperature_alarm_on alarm Температура: авария cleared"),
                         utf8("temperature_alarm_on alarm Температура: авария (первая) open")}));
}

// A 1.5 s wait: a ticked row whose device refuses is the link alarm (medium, no
// tone) after it, in the list and on the endpoint; linked, it returns to normal.
// A device lost ends its conditions at once and the link alarm follows after the
// wait; unticking the row ends it.
TEST_F(AlarmFilterTest, TheLinkAlarmComesAfterTheWaitAndClears) {
  MainWindow& f = Panel({}, 1500);
  RowMetrics metrics(f);
  QElapsedTimer unlinked;
  unlinked.start();
  Link(0, 5);  // nothing listens there yet
  ASSERT_TRUE(WaitUntil([&] { return Record(0, AlarmCondition::Link).active(); }));
  EXPECT_GE(unlinked.elapsed(), 1500);
  ASSERT_EQ(f.alarmList().lines().size(), 1u);
  EXPECT_EQ(f.alarmList().lines().front().alarm, utf8("Связь"));
  EXPECT_EQ(f.alarmList().lines().front().priority, utf8("средний"));
  EXPECT_NE(
      metrics.render().find(
          "qsw_panel_alarm_state{row=\"1\",alarm=\"link\",state=\"active_unacknowledged\"} 1"),
      std::string::npos);

  auto device = Device(5, 0x11);  // with a fan alarm
  ASSERT_TRUE(WaitUntil([&] { return Record(0, AlarmCondition::Fan).active(); }));
  EXPECT_EQ(Record(0, AlarmCondition::Link).state, AlarmState::ReturnedUnacknowledged);
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));

  device->stop();
  ASSERT_TRUE(WaitUntil([&] { return !f.row(0).state().linked; }));
  unlinked.restart();
  EXPECT_EQ(Record(0, AlarmCondition::Fan).state, AlarmState::ReturnedUnacknowledged);
  ASSERT_TRUE(WaitUntil([&] { return Record(0, AlarmCondition::Link).active(); }));
  EXPECT_GE(unlinked.elapsed(), 1400);
  f.row(0).linkBox()->setChecked(false);
  EXPECT_FALSE(Record(0, AlarmCondition::Link).active());

  EXPECT_EQ(Written(QStringLiteral("'link_alarm_on', 'link_alarm_off', 'fan_alarm_on', "
                                   "'fan_alarm_off'")),
            QStringList({utf8("link_alarm_on alarm Связь: авария (первая) cleared"),
                         utf8("link_alarm_off info Связь: норма open"),
                         utf8("fan_alarm_on alarm Вентилятор: авария cleared"),
                         utf8("link_alarm_on alarm Связь: авария cleared"),
                         utf8("link_alarm_off info Связь: норма open")}));
}

}  // namespace
