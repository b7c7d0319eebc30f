// One panel per settings file, with the program as shipped: a second start with
// the same file (by any path) brings the running panel's window to the front and
// ends at once, having connected to no device and written nothing; help, version
// the journal's export and the alarm report run beside a panel; a panel killed outright keeps no
// later start out; a panel of another file runs beside it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <string>

#include "tests/support/Loopback.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SettingsWriter.h"
#include "tests/support/Wait.h"
#include "tools/devsim/DevSim.h"

namespace {

QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const ProgramProcess::Environment Offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};

class SingleInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(Device.start());
    PanelSettings settings;
    settings.rows[2] = {true, false, QString::fromStdString(Device.address())};
    ASSERT_TRUE(writeSettingsFile(Settings, settings));
  }

  // A panel on the settings file, up and connected to the device.
  void StartPanel(ProgramProcess& panel) {
    const int accepted = Device.accepted();
    ASSERT_TRUE(panel.start(QString::fromUtf8(QSW2X1_BINARY), {"--settings", Settings}, Offscreen));
    ASSERT_TRUE(WaitUntil([&] { return panel.catchesTerminate() || !panel.running(); }));
    ASSERT_TRUE(panel.running()) << qPrintable(panel.err());
    ASSERT_TRUE(WaitUntil([&] { return Device.accepted() == accepted + 1; }));
  }

  // A second start with the settings file given as path: it ends by itself.
  void StartAgain(const QString& path, ProgramProcess& again) {
    ASSERT_TRUE(again.start(QString::fromUtf8(QSW2X1_BINARY), {"--settings", path}, Offscreen));
    ASSERT_EQ(again.waitForExit(), 0) << qPrintable(again.err());
  }

  QString Lines(const QString& journal) {
    ProgramProcess exporter;
    EXPECT_TRUE(exporter.start(QString::fromUtf8(QSW2X1_BINARY),
                               {"--export-journal", "-", "--journal", journal}, {}));
    EXPECT_EQ(exporter.waitForExit(), 0) << qPrintable(exporter.err());
    return exporter.out();
  }

  QTemporaryDir Dir;
  const QString Settings = Dir.filePath("QSW2x1.ini");
  const QString Journal = Dir.filePath("QSW2x1.journal.sqlite");
  // The cases run side by side, each with a device of its own.
  static std::string AddressOfThisCase() {
    static const std::map<std::string, int> hosts = {
        {"SecondStartBringsTheFirstToTheFrontAndTouchesNothing", 51},
        {"HelpVersionAndExportRunBesideAPanel", 52},
        {"KilledPanelKeepsNoLaterStartOut", 53},
        {"PanelsOfOtherFilesRunSideBySide", 54}};
    return loopback(LoopbackBlock::App,
                    hosts.at(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  DevSim Device{AddressOfThisCase()};
};

TEST_F(SingleInstanceTest, SecondStartBringsTheFirstToTheFrontAndTouchesNothing) {
  ProgramProcess first;
  StartPanel(first);
  const QByteArray settingsBefore = BytesOf(Settings);
  const QStringList filesBefore = QDir(Dir.path()).entryList(QDir::Files);

  // The same file through another path: a link to the folder, and "..".
  ASSERT_TRUE(QFile::link(Dir.path(), Dir.filePath("link")));
  for (const QString& path :
       {Settings, Dir.filePath("link/QSW2x1.ini"), Dir.filePath("link/../link/QSW2x1.ini")}) {
    SCOPED_TRACE(path.toStdString());
    ProgramProcess again;
    const auto started = std::chrono::steady_clock::now();
    StartAgain(path, again);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(again.out().toStdString(),
              QStringLiteral("QSW2x1: a panel with the settings file %1 is running "
                             "already (process %2); its window was brought to the "
                             "front\n")
                  .arg(QDir::cleanPath(path))
                  .arg(first.pid())
                  .toStdString());
    // Qt's own warnings aside (the environment, say), no line of the panel's.
    EXPECT_FALSE(again.err().contains(" qsw.")) << qPrintable(again.err());
    // Measured, not a limit: what a loaded machine allows says nothing here.
    std::printf("second start ended after %lld ms\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  }
  EXPECT_TRUE(WaitUntil([&] {
    return first.err().count(
               "info qsw.app: another start with this settings file: window "
               "brought to the front\n") == 3;
  })) << qPrintable(first.err());
  EXPECT_EQ(Device.accepted(), 1) << "the second starts connected to no device";
  EXPECT_EQ(BytesOf(Settings), settingsBefore);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), filesBefore);

  ASSERT_EQ(first.terminate(SIGTERM), 0);
  // One start, one end in the journal: the first panel's.
  const QString journal = Lines(Journal);
  EXPECT_EQ(journal.count(",panel_started,"), 1) << qPrintable(journal);
  EXPECT_EQ(journal.count(",panel_ended,"), 1) << qPrintable(journal);
}

TEST_F(SingleInstanceTest, HelpVersionAndExportRunBesideAPanel) {
  ProgramProcess panel;
  StartPanel(panel);
  const QStringList extras[] = {
      {"--help"}, {"--version"}, {"--export-journal", "-"}, {"--alarm-report"}};
  for (const QStringList& extra : extras) {
    SCOPED_TRACE(extra.join(' ').toStdString());
    ProgramProcess beside;
    ASSERT_TRUE(beside.start(QString::fromUtf8(QSW2X1_BINARY),
                             QStringList{"--settings", Settings} + extra, Offscreen));
    ASSERT_EQ(beside.waitForExit(), 0) << qPrintable(beside.err());
    EXPECT_FALSE(beside.out().contains("running already")) << qPrintable(beside.out());
  }
  EXPECT_TRUE(panel.running());
  EXPECT_FALSE(panel.err().contains("another start")) << qPrintable(panel.err());
}

TEST_F(SingleInstanceTest, KilledPanelKeepsNoLaterStartOut) {
  ProgramProcess killed;
  StartPanel(killed);
  ASSERT_EQ(killed.terminate(SIGKILL), ProgramProcess::KilledBase + SIGKILL);

  // Its lock and socket are left behind; the next start takes them over.
  ProgramProcess next;
  StartPanel(next);
  EXPECT_TRUE(next.err().contains("info qsw.app: QSW2x1 ")) << qPrintable(next.err());
  ProgramProcess again;
  StartAgain(Settings, again);
  EXPECT_TRUE(again.out().contains(QStringLiteral("(process %1); its window was brought to the "
                                                  "front\n")
                                       .arg(next.pid())))
      << qPrintable(again.out());
  EXPECT_EQ(next.terminate(SIGTERM), 0);
}

TEST_F(SingleInstanceTest, PanelsOfOtherFilesRunSideBySide) {
  ProgramProcess first;
  StartPanel(first);
  const QString other = Dir.filePath("hall-2.ini");
  ProgramProcess second;
  ASSERT_TRUE(second.start(QString::fromUtf8(QSW2X1_BINARY), {"--settings", other}, Offscreen));
  ASSERT_TRUE(WaitUntil([&] { return second.catchesTerminate() || !second.running(); }));
  EXPECT_TRUE(second.running()) << qPrintable(second.out() + second.err());
  EXPECT_EQ(second.terminate(SIGTERM), 0);
  EXPECT_EQ(first.terminate(SIGTERM), 0);
  EXPECT_TRUE(QFile::exists(other));
}

}  // namespace
