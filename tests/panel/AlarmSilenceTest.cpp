// Silencing the horn against simulated devices on 127.0.41.x with the tone
// recorded and the journal in a real SQLite file: "Тишина" (Ctrl+Shift+T) keeps it
// quiet for the set time without acknowledging, after which it sounds again; a
// new alarm during a silence sounds at once; the silence is journaled with the
// login.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/RowMetrics.h"
#include "journal/JournalStore.h"
#include "panel/rows/NameEdit.h"
#include "tests/support/Loopback.h"
#include "tools/devsim/DevSim.h"
#include "PanelTestSupport.h"
#include "JournalFileRows.h"
#include "tests/support/Utf8.h"

namespace {

// Hosts 1 up of the block; the alarm list's tests keep to 11 up.
using AlarmSilenceTest = PanelDeviceFixture<LoopbackBlock::AlarmManagement>;

TEST_F(AlarmSilenceTest, SilenceEndsAfterItsTimeAndANewAlarmSoundsAtOnce) {
  QTemporaryDir dir;
  const QString journalPath = dir.filePath(QStringLiteral("j.sqlite"));
  JournalStore store;
  ASSERT_TRUE(store.open(journalPath));
  auto a = Device(1, 0x11);  // fan alarm
  auto b = Device(2, 0x01);
  MainWindow& f = MakeWindow();
  f.journal().setStore(&store);
  f.alarmTick().setSilenceSeconds(5);
  RowMetrics metrics(f);
  f.soundOption()->setChecked(true);
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  Link(0, 1);
  Link(4, 2);
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty() && f.row(4).channel1Button()->isEnabled(); }));

  f.row(4).nameEdit()->setFocus();
  QTest::keyClick(f.row(4).nameEdit(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  const QDateTime until = f.alarmTick().silencedUntil();
  ASSERT_TRUE(until.isValid());
  EXPECT_NEAR(QDateTime::currentDateTime().msecsTo(until), 5000, 1000);
  // The endpoint tells the silence's end and the alarm still waiting.
  const std::string text = metrics.render();
  EXPECT_NE(text.find("qsw_panel_silenced_until_seconds " +
                      std::to_string(until.toMSecsSinceEpoch() / 1000) + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("qsw_panel_alarm_state{row=\"1\",alarm=\"fan\",state=\"active_"
                      "unacknowledged\"} 1\n"),
            std::string::npos)
      << text;
  // Quiet while silenced, and nothing acknowledged.
  Tones.clear();
  ASSERT_TRUE(WaitUntil([&] { return QDateTime::currentDateTime() >= until.addMSecs(-1000); }));
  EXPECT_TRUE(Tones.empty());
  EXPECT_EQ(f.alarmTick().alarms().record(0, AlarmCondition::Fan).state,
            AlarmState::ActiveUnacknowledged);
  // Then it sounds again, at the tick after the silence.
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));
  EXPECT_GE(QDateTime::currentDateTime(), until);
  EXPECT_FALSE(f.alarmTick().silencedUntil().isValid());
  EXPECT_NE(metrics.render().find("qsw_panel_silenced_until_seconds 0\n"), std::string::npos);

  // Silenced again: a new alarm of another row ends the silence and sounds at once.
  QTest::keyClick(f.row(4).nameEdit(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  const QDateTime second = f.alarmTick().silencedUntil();
  Tones.clear();
  b->update([](DevSimState& s) { s.flags = 0x21; });  // temperature alarm
  ASSERT_TRUE(WaitUntil([&] { return !Tones.empty(); }));
  EXPECT_LT(QDateTime::currentDateTime(), second);  // before this silence would end
  EXPECT_FALSE(f.alarmTick().silencedUntil().isValid());

  store.flush();
  const QStringList silenced =
      JournalFileRows(journalPath, QStringLiteral("text"), QStringLiteral("code = 'silenced'"));
  ASSERT_EQ(silenced.size(), 2);
  EXPECT_EQ(silenced.front(), utf8("Тишина на 5 с (%1)").arg(loginName()));
}

}  // namespace
