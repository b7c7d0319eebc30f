// Alarm acknowledgement through the window against simulated devices on
// 127.0.21.x, with the tone recorded and the journal in a real SQLite file: the
// shortcut, a click on an indicator and the journal window's button silence what
// they should and nothing more, and a new alarm sounds again. A device that takes
// the connection but never answers properly is logged and journaled once per state.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <mutex>

#include "tools/devsim/DevSim.h"
#include "journal/JournalStore.h"
#include "panel/journal/JournalWindow.h"
#include "tests/support/Loopback.h"
#include "panel/rows/NameEdit.h"
#include "PanelTestSupport.h"
#include "JournalFileRows.h"
#include "model/RowDisplay.h"
#include "app/RowMetrics.h"
#include "panel/rows/Shape.h"
#include "tests/support/Utf8.h"

namespace {

// Rows of the journal file as "row code acknowledged-by cleared", in id order.
QStringList JournalRows(const QString& path, const QString& where) {
  return JournalFileRows(path,
                         QStringLiteral("row, code, IFNULL(acknowledged_by, ''), "
                                        "CASE WHEN IFNULL(cleared_ms, 0) > 0 THEN 'cleared' "
                                        "ELSE 'open' END"),
                         where);
}

class AlarmAckTest : public PanelDeviceFixture<LoopbackBlock::AlarmAck> {
protected:
  // Whether any tone sounded over the next n alarm ticks.
  bool SoundsOver(int n = 3) {
    int ticks = 0;
    QMetaObject::Connection counting = QObject::connect(
        Window->alarmTick().timer(), &QTimer::timeout, Window.get(), [&ticks] { ++ticks; });
    Tones.clear();
    EXPECT_TRUE(WaitUntil([&] { return ticks >= n; }));
    QObject::disconnect(counting);
    return !Tones.empty();
  }

  QString Tip(int r, bool fan) const {
    return (fan ? Window->row(r).fan() : Window->row(r).temperature())->toolTip();
  }
};

TEST_F(AlarmAckTest, AcknowledgedAlarmsFallSilentAndNewOnesSoundAgain) {
  QTemporaryDir journalDir;
  const QString journalPath = journalDir.filePath(QStringLiteral("j.sqlite"));
  JournalStore store;
  ASSERT_TRUE(store.open(journalPath));
  auto a = Device(1, 0x11);  // fan alarm
  auto b = Device(2, 0x01);
  MainWindow& f = MakeWindow();
  f.journal().setStore(&store);
  RowMetrics metrics(f);
  f.soundOption()->setChecked(true);
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  Link(0, 1);
  Link(3, 2);
  ASSERT_TRUE(WaitUntil([&] {
    return f.row(0).fan()->fillColor() == IndicatorColor::Red &&
           f.row(3).channel1Button()->isEnabled();
  }));
  EXPECT_TRUE(SoundsOver());
  EXPECT_EQ(Tip(0, true), utf8("Строка 1, Вентилятор: авария, не квитирована"));

  // The shortcut, from wherever the focus is: silence, and the time in the tips.
  f.row(3).nameEdit()->setFocus();
  QTest::keyClick(f.row(3).nameEdit(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(Tip(0, true).startsWith(utf8("Строка 1, Вентилятор: авария, квитирована в ")))
      << qPrintable(Tip(0, true));
  EXPECT_EQ(f.row(0).fan()->fillColor(), IndicatorColor::Red) << "the colour stays";
  EXPECT_FALSE(SoundsOver());
  const std::string text = metrics.render();
  EXPECT_NE(text.find("qsw_panel_alarm_active{row=\"1\",address=\"127.0.21.1\",alarm=\"fan\"} 1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("qsw_panel_alarm_unacknowledged{row=\"1\",address=\"127.0.21.1\","
                      "alarm=\"fan\"} 0"),
            std::string::npos);

  // Another row's alarm sounds; a click on that row's indicator without an alarm
  // does nothing, on the alarming one acknowledges that row.
  b->update([](DevSimState& s) { s.flags = 0x21; });
  ASSERT_TRUE(
      WaitUntil([&] { return f.row(3).temperature()->fillColor() == IndicatorColor::Red; }));
  EXPECT_TRUE(SoundsOver());
  QTest::mouseClick(f.row(3).fan(), Qt::LeftButton);
  EXPECT_TRUE(SoundsOver());
  QTest::mouseClick(f.row(3).temperature(), Qt::LeftButton);
  EXPECT_FALSE(SoundsOver());

  // The other bit of an acknowledged row sounds; a click acknowledges it alone.
  a->update([](DevSimState& s) { s.flags = 0x31; });
  ASSERT_TRUE(
      WaitUntil([&] { return f.row(0).temperature()->fillColor() == IndicatorColor::Red; }));
  EXPECT_EQ(Tip(0, false), utf8("Строка 1, Температура: авария, не квитирована"));
  EXPECT_TRUE(SoundsOver());
  QTest::mouseClick(f.row(0).temperature(), Qt::LeftButton);
  EXPECT_FALSE(SoundsOver());

  // Lost and found with the alarms still on: new alarms, sounding again, until the
  // journal window's button (nothing selected: every active alarm) acknowledges them.
  a->dropLinks();
  ASSERT_TRUE(WaitUntil([&] { return Tip(0, true).endsWith(utf8("не квитирована")); }, 20000));
  EXPECT_TRUE(SoundsOver());
  f.journal().show();
  ASSERT_NE(f.journal().window(), nullptr);
  QPushButton* acknowledge = nullptr;
  for (QPushButton* button : f.journal().window()->findChildren<QPushButton*>())
    if (button->text() == utf8("Квитировать"))
      acknowledge = button;
  ASSERT_NE(acknowledge, nullptr);
  acknowledge->click();
  EXPECT_FALSE(SoundsOver());
  EXPECT_TRUE(Tip(0, true).contains(utf8("квитирована в"))) << qPrintable(Tip(0, true));

  // The sound option still mutes everything: a fresh alarm with the option off.
  f.soundOption()->setChecked(false);
  b->update([](DevSimState& s) { s.flags = 0x31; });
  ASSERT_TRUE(WaitUntil([&] { return f.row(3).fan()->fillColor() == IndicatorColor::Red; }));
  EXPECT_FALSE(SoundsOver());

  store.flush();
  const QString me = loginName();
  EXPECT_EQ(JournalRows(journalPath, QStringLiteral("code LIKE '%alarm_on'")),
            QStringList({QStringLiteral("1 fan_alarm_on %1 cleared").arg(me),
                         QStringLiteral("4 temperature_alarm_on %1 open").arg(me),
                         QStringLiteral("1 temperature_alarm_on %1 cleared").arg(me),
                         QStringLiteral("1 fan_alarm_on %1 open").arg(me),
                         QStringLiteral("1 temperature_alarm_on %1 open").arg(me),
                         QStringLiteral("4 fan_alarm_on  open")}));
  EXPECT_EQ(JournalRows(journalPath, QStringLiteral("code = 'acknowledged'")).size(), 5);
  a->stop();
  b->stop();
}

// The event log's link lines of the test's rows, gathered from the message handler.
std::mutex LinesLock;
QStringList LinkLines;
QtMessageHandler PreviousHandler = nullptr;

void Gather(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && QByteArray(context.category) == "qsw.link") {
    const std::lock_guard lock(LinesLock);
    LinkLines << text;
  }
  if (PreviousHandler)
    PreviousHandler(type, context, text);
}

// Garbage, silence and bad checksums each: one line and one entry while the
// device stays that way, however often it is retried; a good spell between two
// bad ones makes the second news again.
TEST_F(AlarmAckTest, AHungDeviceIsLoggedAndJournaledOncePerState) {
  struct Case {
    const char* name;
    std::string address;
    DevSimFaults faults;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"garbage", Address(11), {.garbage = true}, "bad checksum or length"},
      {"silent", Address(12), {.silent = true}, "in time"},
      {"bad checksum", Address(13), {.badChecksum = true}, "bad checksum or length"},
  };
  PreviousHandler = qInstallMessageHandler(Gather);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir journalDir;
    const QString journalPath = journalDir.filePath(QStringLiteral("j.sqlite"));
    JournalStore store;
    ASSERT_TRUE(store.open(journalPath));
    DevSim sim(c.address);
    sim.setFaults(c.faults);
    ASSERT_TRUE(sim.start());
    {
      const std::lock_guard lock(LinesLock);
      LinkLines.clear();
    }
    MainWindow& f = MakeWindow();
    f.journal().setStore(&store);
    Link(2, QString::fromStdString(c.address));
    ASSERT_TRUE(WaitUntil([&] { return sim.accepted() >= 3; }, 60000));
    sim.setFaults({});
    ASSERT_TRUE(WaitUntil([&] { return f.row(2).channel1Button()->isEnabled(); }, 20000));
    sim.setFaults(c.faults);
    sim.dropLinks();
    const int acceptedBefore = sim.accepted();
    ASSERT_TRUE(WaitUntil([&] { return sim.accepted() >= acceptedBefore + 3; }, 60000));
    // The cleared box stops the link at once; an attempt that ends meanwhile would
    // be news of its own, so its end goes with the window unseen.
    f.row(2).linkBox()->click();
    f.supervisor().superviseLinks();
    Window.reset();
    store.flush();

    QStringList hung;
    {
      const std::lock_guard lock(LinesLock);
      for (const QString& line : LinkLines)
        if (line.contains(QStringLiteral("no valid reply")))
          hung << line;
    }
    const QString expected =
        QStringLiteral("row 3 %1: no valid reply: ").arg(QLatin1String(c.address));
    ASSERT_EQ(hung.size(), 2) << qPrintable(hung.join('\n'));
    for (const QString& line : hung)
      EXPECT_TRUE(line.startsWith(expected)) << qPrintable(line);
    EXPECT_TRUE(hung[0].contains(QLatin1String(c.reason))) << qPrintable(hung[0]);
    EXPECT_EQ(
        JournalRows(journalPath, QStringLiteral("code IN ('no_valid_reply', 'connected', 'lost')")),
        QStringList({QStringLiteral("3 no_valid_reply  open"), QStringLiteral("3 connected  open"),
                     QStringLiteral("3 lost  open"), QStringLiteral("3 no_valid_reply  open")}));
    sim.stop();
  }
  qInstallMessageHandler(PreviousHandler);
}

}  // namespace
