// The event log of a scripted run of the window against simulated devices, read
// back from the log file as the operator would read it: rows 1 and 2 in a sync
// group on .101-102 of the link failure block, row 3 on .110 where nothing listens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

#include "tools/devsim/DevSim.h"
#include "app/EventLog.h"
#include "protocol/Frame.h"
#include "tests/support/Loopback.h"
#include "panel/rows/NameEdit.h"
#include "PanelTestSupport.h"

namespace {

const std::string Row1Address = loopback(LoopbackBlock::LinkFailure, 101);
const std::string Row2Address = loopback(LoopbackBlock::LinkFailure, 102);
const std::string DeadAddress = loopback(LoopbackBlock::LinkFailure, 110);

struct LogLine {
  QDateTime when;
  QString level;
  QString category;
  QString text;
};

class EventLogRunTest : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    ASSERT_TRUE(Log.openFile(Dir.filePath(QStringLiteral("events.log"))))
        << qPrintable(Log.errorText());
    Log.install();
  }

  // Every line so far; a line that does not parse fails the test.
  std::vector<LogLine> Lines() {
    QFile file(Log.filePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    static const QRegularExpression shape(QStringLiteral(R"(^(\S+) (\w+) ([\w.]+): (.*)$)"));
    std::vector<LogLine> lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
      if (raw.isEmpty())
        continue;
      const QRegularExpressionMatch m = shape.match(QString::fromUtf8(raw));
      EXPECT_TRUE(m.hasMatch()) << raw.constData();
      if (!m.hasMatch())
        continue;
      const QDateTime when = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
      EXPECT_TRUE(when.isValid()) << raw.constData();
      lines.push_back({when, m.captured(2), m.captured(3), m.captured(4)});
    }
    return lines;
  }

  // "level category: text" of the lines that name a row tag, durations blanked.
  std::vector<QString> RowEvents(const QString& tag) {
    static const QRegularExpression duration(
        QStringLiteral(R"(\b(\d+ h )?(\d+ min \d\d s|\d+\.\d s)\b)"));
    std::vector<QString> events;
    for (const LogLine& line : Lines()) {
      if (!line.text.startsWith(tag + QLatin1Char(':')))
        continue;
      QString text = line.text.mid(tag.size() + 2);
      text.replace(duration, QStringLiteral("<t>"));
      events.push_back(line.level + QLatin1Char(' ') + line.category + QStringLiteral(": ") + text);
    }
    return events;
  }

  bool Logged(const QString& text) {
    for (const LogLine& line : Lines())
      if (line.text == text)
        return true;
    return false;
  }

  bool WaitLogged(const QString& text) {
    return WaitUntil([&] { return Logged(text); }, 15000);
  }

  EventLog Log;
};

TEST_F(EventLogRunTest, OneLinePerStateChangeAndCommand) {
  DevSimState state;
  state.name = "Dev A";
  state.flags = 1;
  DevSim sim1(Row1Address);
  sim1.setState(state);
  ASSERT_TRUE(sim1.start()) << std::strerror(errno);
  state.name = "Dev B";
  DevSim sim2(Row2Address);
  sim2.setState(state);
  ASSERT_TRUE(sim2.start()) << std::strerror(errno);

  MainWindow& mainWindow = MakeWindow();
  const QString row1 = QStringLiteral("row 1 ") + QString::fromStdString(Row1Address);
  const QString row2 = QStringLiteral("row 2 ") + QString::fromStdString(Row2Address);
  const QString row3 = QStringLiteral("row 3 ") + QString::fromStdString(DeadAddress);
  ASSERT_TRUE(WaitLogged(QStringLiteral("no file %1 yet, defaults used").arg(IniPath())));

  // The operator sets up three rows; the boxes are clicked as by the mouse.
  int deadAttempts = 0;
  QObject::connect(&mainWindow.row(2).link(), &DeviceLink::stateChanged,
                   [&](DeviceLink::State from, DeviceLink::State to) {
                     // An attempt that could not open the link.
                     deadAttempts += from == DeviceLink::State::Connecting &&
                                     to == DeviceLink::State::Unconnected;
                   });
  const std::string addresses[] = {Row1Address, Row2Address, DeadAddress};
  for (int r = 0; r < 3; ++r) {
    mainWindow.row(r).addressEdit()->setText(QString::fromStdString(addresses[r]));
    if (r < 2)
      mainWindow.row(r).syncBox()->click();
    mainWindow.row(r).linkBox()->click();
  }
  mainWindow.supervisor().superviseLinks();
  ASSERT_TRUE(WaitLogged(row1 + QStringLiteral(": connected, type \"KVR-125\", name \"Dev A\"")));
  ASSERT_TRUE(WaitUntil(
      [&] { return mainWindow.row(1).link().state() == DeviceLink::State::Linked; }, 15000));

  // A fan alarm comes on.
  sim1.update([](DevSimState& s) { s.flags = 1 | StatusFlag::FanAlarm; });
  ASSERT_TRUE(WaitLogged(row1 + QStringLiteral(": fan alarm on")));

  // Channel 2 for the sync group, from row 1: both rows get it.
  mainWindow.row(0).channel2Button()->click();
  ASSERT_TRUE(Logged(row1 + QStringLiteral(": channel 2, sent to rows 1, 2")));

  // Group following: with the option ticked, row 1 going to channel 1 by itself
  // sends channel 1 to row 2, which shows channel 2.
  sim1.update([](DevSimState& s) { s.flags = 2 | StatusFlag::FanAlarm; });
  sim2.update([](DevSimState& s) { s.flags = 2; });
  ASSERT_TRUE(WaitUntil([&] {
    return mainWindow.row(0).link().status().channelBits() == 2 &&
           mainWindow.row(1).link().status().channelBits() == 2;
  }));
  mainWindow.feedbackOption()->trigger();
  sim1.update([](DevSimState& s) { s.flags = 1 | StatusFlag::FanAlarm; });
  ASSERT_TRUE(WaitLogged(row2 + QStringLiteral(": group following from row 1: channel 1")));
  mainWindow.feedbackOption()->trigger();

  // The device closes the link, then takes the panel back.
  sim1.setFaults({.closeAfterBytes = 0});
  ASSERT_TRUE(WaitUntil([&] {
    for (const QString& e : RowEvents(row1))
      if (e.startsWith(QStringLiteral("warning qsw.link: lost")))
        return true;
    return false;
  }));
  sim1.setFaults({});
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const QString& e : RowEvents(row1))
          if (e.startsWith(QStringLiteral("info qsw.link: back")))
            return true;
        return false;
      },
      15000));
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<QString> events = RowEvents(row1);
    return std::count(events.begin(), events.end(),
                      QStringLiteral("warning qsw.alarm: fan alarm on")) == 2;
  }));
  ASSERT_TRUE(WaitUntil([&] { return mainWindow.row(0).modeButton()->isEnabled(); }));

  // Mode, rename, the other option, a save.
  mainWindow.row(0).modeButton()->click();
  mainWindow.row(0).nameEdit()->setText(QStringLiteral("Dev C"));
  mainWindow.row(0).sendName(mainWindow.row(0).nameEdit()->text());
  mainWindow.soundOption()->trigger();
  mainWindow.settings().save();
  // The device reports the mode it was asked for.
  ASSERT_TRUE(WaitLogged(row1 + QStringLiteral(": automatic mode on")));

  // Row 3 is retried once a second; a few attempts later it has said so once.
  ASSERT_TRUE(WaitUntil([&] { return deadAttempts >= 4; }, 20000));

  const std::vector<QString> expectRow1 = {
      "info qsw.command: sync box ticked",
      "info qsw.command: link box ticked",
      "info qsw.link: connected, type \"KVR-125\", name \"Dev A\"",
      "warning qsw.alarm: fan alarm on",
      "info qsw.command: channel 2, sent to rows 1, 2",
      "warning qsw.link: channel 1 -> 2",
      "warning qsw.link: channel 2 -> 1",
      "warning qsw.link: lost after <t> connected: closed by the device",
      "info qsw.link: back after <t>, type \"KVR-125\", name \"Dev A\"",
      "warning qsw.alarm: fan alarm on",
      "info qsw.command: auto",
      "info qsw.command: rename \"Dev A\" -> \"Dev C\"",
      "info qsw.link: automatic mode on",
  };
  EXPECT_EQ(RowEvents(row1), expectRow1);
  const std::vector<QString> expectRow2 = {
      "info qsw.command: sync box ticked",
      "info qsw.command: link box ticked",
      "info qsw.link: connected, type \"KVR-125\", name \"Dev B\"",
      "warning qsw.link: channel 1 -> 2",
      "info qsw.command: group following from row 1: channel 1",
      "warning qsw.link: channel 2 -> 1",
  };
  EXPECT_EQ(RowEvents(row2), expectRow2);
  const std::vector<QString> expectRow3 = {
      "info qsw.command: link box ticked",
      "warning qsw.link: cannot connect: refused",
  };
  EXPECT_EQ(RowEvents(row3), expectRow3);

  std::vector<QString> others;
  for (const LogLine& line : Lines())
    if (line.category.startsWith(QStringLiteral("qsw.")) &&
        !line.text.startsWith(QStringLiteral("row ")))
      others.push_back(line.category + QStringLiteral(": ") + line.text);
  const std::vector<QString> expectOthers = {
      QStringLiteral("qsw.settings: no file %1 yet, defaults used").arg(IniPath()),
      QStringLiteral("qsw.command: option \"Обратная связь\" ticked"),
      QStringLiteral("qsw.command: option \"Обратная связь\" cleared"),
      QStringLiteral("qsw.command: option \"Звуковая сигнализация\" ticked"),
      QStringLiteral("qsw.settings: saved to %1").arg(IniPath()),
  };
  EXPECT_EQ(others, expectOthers);

  // Times run forward.
  const std::vector<LogLine> all = Lines();
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_LE(all[i - 1].when, all[i].when) << i;
  Window.reset();
  sim1.stop();
  sim2.stop();
}

}  // namespace
