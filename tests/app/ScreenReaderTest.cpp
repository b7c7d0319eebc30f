// The program as a screen reader meets it: on an X server (Xvfb) with a private
// session bus and its accessibility bus (at-spi-bus-launcher, the registry), a
// client on AT-SPI (pyatspi, as Orca uses it) reads the window's tree and the
// events that a simulated device's alarm brings. Skipped where a piece is missing.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/DesktopServers.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SettingsWriter.h"
#include "tests/support/Wait.h"
#include "tools/devsim/DevSim.h"
#include "tests/support/Utf8.h"

namespace {

const char* const BusLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const Python = "/usr/bin/python3";

// The lines of the client's output with the given first field, split at tabs.
std::vector<QStringList> Lines(const ProgramProcess& client, const QString& kind) {
  std::vector<QStringList> lines;
  for (const QString& line : client.out().split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.value(0) == kind)
      lines.push_back(fields);
  }
  return lines;
}

bool Has(const std::vector<QStringList>& lines, const QStringList& fields) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const QStringList& line) { return line.mid(1, fields.size()) == fields; });
}

class ScreenReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QFileInfo::exists(QString::fromLatin1(BusLauncher)))
      GTEST_SKIP() << "at-spi-bus-launcher is not installed (Debian package at-spi2-core)";
    ProgramProcess probe;
    ASSERT_TRUE(probe.start({Python, "-c", "import pyatspi"}));
    if (probe.waitForExit() != 0)
      GTEST_SKIP() << "pyatspi is not installed (Debian package python3-pyatspi)";
    if (!X.Ready())
      GTEST_SKIP() << X.SkipReason();
    if (!Bus.Ready())
      GTEST_SKIP() << Bus.SkipReason();
    ASSERT_TRUE(Dir.isValid());
    Env = {{"DISPLAY", X.Display()},
           {"DBUS_SESSION_BUS_ADDRESS", Bus.Address()},
           {"XDG_RUNTIME_DIR", Dir.path().toStdString()},
           {"WAYLAND_DISPLAY", std::nullopt},
           {"QT_QPA_PLATFORM", "xcb"}};
    // The accessibility bus at once, rather than when the first client asks.
    ASSERT_TRUE(Launcher.start({BusLauncher, "--launch-immediately"}, Env));
  }

  XServer X;
  SessionBus Bus;
  QTemporaryDir Dir;
  ProgramProcess::Environment Env;
  ProgramProcess Launcher;
};

// The indicators are labels with their row, column and state; a device's fan
// alarm changes the fan indicator's description and is announced by the
// notification object, in the indicator's words.
TEST_F(ScreenReaderTest, IndicatorsAreLabelsAndANewAlarmIsAnnounced) {
  const std::string address = loopback(LoopbackBlock::ScreenReader, 1);
  DevSim device(address);
  DevSimState state = device.state();
  state.name = "Fan";
  device.setState(state);
  ASSERT_TRUE(device.start());
  const QString settings = Dir.filePath(QStringLiteral("QSW2x1.ini"));
  ASSERT_TRUE(writeSettingsFile(settings, linkedRows({address})));

  ProgramProcess panel;
  ProgramProcess::Environment panelEnv = Env;
  // Qt serves the accessibility bus without asking whether a screen reader runs.
  panelEnv["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  ASSERT_TRUE(panel.start(QString::fromUtf8(QSW2X1_BINARY),
                          {QStringLiteral("--settings"), settings}, panelEnv));
  ASSERT_TRUE(WaitUntil([&] { return panel.catchesTerminate() || !panel.running(); }));
  ASSERT_TRUE(panel.running()) << qPrintable(panel.err());
  // The row shows the device before the client reads the tree.
  ASSERT_TRUE(WaitUntil([&] { return panel.err().contains(QStringLiteral("connected")); }))
      << qPrintable(panel.err());

  ProgramProcess client;
  ASSERT_TRUE(client.start({Python, SCREEN_READER_CLIENT, std::to_string(panel.pid())}, Env));
  ASSERT_TRUE(WaitUntil(
      [&] { return !Lines(client, QStringLiteral("READY")).empty() || !client.running(); }, 60000))
      << qPrintable(client.out()) << qPrintable(client.err());
  const std::vector<QStringList> nodes = Lines(client, QStringLiteral("NODE"));
  for (const char* column :
       {"Сигнал 1", "Сигнал 2", "GPI", "БП1", "БП2", "Вентилятор", "Температура"}) {
    const QString name = utf8("Строка 1, ") + utf8(column);
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                            [&](const QStringList& n) {
                              return n.value(1) == QLatin1String("label") && n.value(2) == name;
                            }))
        << qPrintable(name) << "\n"
        << qPrintable(client.out());
  }
  EXPECT_TRUE(Has(nodes, {QStringLiteral("label"), utf8("Строка 1, Вентилятор"), utf8("норма")}))
      << qPrintable(client.out());
  EXPECT_TRUE(Has(nodes, {QStringLiteral("label"), utf8("Строка 2, Сигнал 1"), utf8("нет связи")}));
  EXPECT_TRUE(Has(nodes, {QStringLiteral("notification")}));
  for (const QStringList& n : nodes)
    EXPECT_FALSE(n.value(1) == QLatin1String("filler") && n.value(2).startsWith(utf8("Строка")))
        << qPrintable(n.join(QLatin1Char('|')));

  state.flags = uint8_t(state.flags | 0x10);  // the fan alarm
  device.setState(state);
  const QString alarm = utf8("Строка 1, Вентилятор: авария, не квитирована");
  EXPECT_TRUE(WaitUntil([&] {
    return Has(
        Lines(client, QStringLiteral("EVENT")),
        {QStringLiteral("object:state-changed:showing"), QStringLiteral("notification"), alarm});
  })) << qPrintable(client.out());
  EXPECT_TRUE(
      Has(Lines(client, QStringLiteral("EVENT")),
          {QStringLiteral("object:property-change:accessible-description"), QStringLiteral("label"),
           utf8("Строка 1, Вентилятор"), utf8("авария, не квитирована")}))
      << qPrintable(client.out());

  client.terminate();
  EXPECT_EQ(panel.terminate(), 0) << qPrintable(panel.err());
}

}  // namespace
