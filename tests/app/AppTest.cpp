// The QSW2x1 program run as a process: it starts the rows its settings file ticks,
// and on a termination signal it closes like the operator closing the window:
// settings written, every device told the end of the connection, exit code 0. A
// save that fails after a signal is logged, and the program ends at once with
// exit code 1 instead of waiting behind an error box nobody sees.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <sys/stat.h>

#include "journal/JournalStore.h"
#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SettingsWriter.h"
#include "Version.h"
#include "tests/support/Wait.h"

namespace {

const std::vector<uint8_t> ByeRequest = {0x02, 0x99, 0x67};

// section/KEY -> value.
std::map<std::string, std::string> KeysOf(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::map<std::string, std::string> keys;
  std::string section;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const std::string line = raw.trimmed().toStdString();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      section = line.substr(1, line.size() - 2);
    else if (const auto eq = line.find('='); eq != std::string::npos && eq > 0)
      keys[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of the program in a folder of its own, so that its settings file is there.
class AppTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Program = Dir.filePath("QSW2x1");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QSW2X1_BINARY), Program));
  }

  QString IniPath() const { return Dir.filePath("QSW2x1.ini"); }
  QString LogPath() const { return Dir.filePath("events.log"); }

  void WriteIni(const QByteArray& text) {
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(text);
  }

  // Started offscreen, with a session bus that cannot be reached (so without
  // notifications, whatever the desktop the tests run on); true once its window is up.
  bool Launch(const QStringList& arguments = {}) {
    const std::string noBus = "unix:path=" + Dir.filePath("no-bus").toStdString();
    return Process.start(Program, arguments,
                         {{"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SESSION_BUS_ADDRESS", noBus}}) &&
           WaitUntil([&] { return Process.catchesTerminate(); });
  }

  QTemporaryDir Dir;
  QString Program;
  ProgramProcess Process;
};

TEST_F(AppTest, StartsTheTickedRowsAndEndsEveryConnectionOnTerminate) {
  DevSim first(loopback(LoopbackBlock::App, 1)), second(loopback(LoopbackBlock::App, 2));
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  WriteIni(
      "[WINDOW]\nLEFT=10\nTOP=20\n"
      "[CONN0]\nAUTO=1\nADDR=127.0.5.1\n"
      "[CONN7]\nAUTO=1\nEMER=1\nADDR=127.0.5.2\n");
  ASSERT_TRUE(Launch());
  ASSERT_TRUE(WaitUntil([&] { return first.repliesSent() > 0 && second.repliesSent() > 0; }));

  EXPECT_EQ(Process.terminate(), 0);
  for (DevSim* sim : {&first, &second}) {
    EXPECT_TRUE(WaitUntil([&] { return sim->openLinks() == 0; })) << sim->address();
    const auto got = sim->received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), ByeRequest) << sim->address();
  }
  const auto keys = KeysOf(IniPath());
  EXPECT_EQ(keys.size(), 34u);
  EXPECT_EQ(keys.at("CONN0/AUTO"), "1");
  EXPECT_EQ(keys.at("CONN0/ADDR"), loopback(LoopbackBlock::App, 1));
  EXPECT_EQ(keys.at("CONN7/EMER"), "1");
  EXPECT_EQ(keys.at("CONN7/ADDR"), loopback(LoopbackBlock::App, 2));
  EXPECT_EQ(keys.at("CONN3/AUTO"), "0");
  first.stop();
  second.stop();
}

TEST_F(AppTest, StartsWithoutSettingsFileAndWritesOneAtTheEnd) {
  ASSERT_TRUE(Launch());
  EXPECT_EQ(Process.terminate(), 0);
  const auto keys = KeysOf(IniPath());
  EXPECT_EQ(keys.size(), 34u);
  EXPECT_EQ(keys.at("WINDOW/LEFT"), "100");
  EXPECT_EQ(keys.at("WINDOW/TOP"), "100");
  EXPECT_EQ(keys.at("WINDOW/SOUND"), "0");
  EXPECT_EQ(keys.at("CONN9/ADDR"), "");
}

// The start and end lines, on stderr and in the log file alike.
TEST_F(AppTest, LogsStartAndEndWithVersionAndSettingsFile) {
  ASSERT_TRUE(Launch({"--log-file", LogPath()}));
  ASSERT_EQ(Process.terminate(), 0);

  const QString version = QStringLiteral("QSW2x1 " QSW_VERSION);
  const QStringList expected = {
      QStringLiteral("info qsw.app: %1 started, settings file %2, log file %3")
          .arg(version, IniPath(), LogPath()),
      QStringLiteral("info qsw.settings: no file %1 yet, defaults used").arg(IniPath()),
      QStringLiteral("info qsw.journal: journal %1, entries kept 90 days")
          .arg(Dir.filePath("QSW2x1.journal.sqlite")),
      QStringLiteral("info qsw.app: desktop: no tray icon (no system tray); no notifications (no "
                     "session bus)"),
      QStringLiteral("info qsw.app: SIGTERM received, closing"),
      QStringLiteral("info qsw.settings: saved to %1").arg(IniPath()),
      QStringLiteral("info qsw.app: %1 ended (closed by SIGTERM), settings file %2, exit code 0")
          .arg(version, IniPath()),
  };
  const QRegularExpression stamp(QStringLiteral(R"(^(\S+) (.*)$)"));
  const QString logText = QString::fromUtf8(BytesOf(LogPath()));
  for (const QString& text : {logText, Process.err()}) {
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    QStringList events;
    for (const QString& line : lines) {
      const auto match = stamp.match(line);
      ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
      const QDateTime when = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
      EXPECT_TRUE(when.isValid()) << qPrintable(line);
      EXPECT_LT(qAbs(when.secsTo(QDateTime::currentDateTime())), 600) << qPrintable(line);
      EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(T\d\d:\d\d:\d\d\.\d\d\d(Z|[+-]\d\d:\d\d)$)"))
                      .match(match.captured(1))
                      .hasMatch())
          << qPrintable(line);
      // Qt's own lines (a warning about the environment, say) come in between.
      if (match.captured(2).contains(QRegularExpression(QStringLiteral(R"(^\w+ qsw\.)"))))
        events << match.captured(2);
    }
    EXPECT_EQ(events.join('\n'), expected.join('\n'));
  }
}

TEST_F(AppTest, LogFileIsAppendedTo) {
  {
    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("earlier line\n");
  }
  ASSERT_TRUE(Launch({"--log-file", LogPath()}));
  ASSERT_EQ(Process.terminate(), 0);
  const QByteArray text = BytesOf(LogPath());
  EXPECT_TRUE(text.startsWith("earlier line\n"));
  EXPECT_EQ(text.count(" info qsw.app: "), 4) << text.constData();
  EXPECT_TRUE(text.endsWith(", exit code 0\n")) << text.constData();
}

// After a termination signal nobody is there to answer an error box.
class SignalWithReadOnlySettingsTest : public AppTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalWithReadOnlySettingsTest, EndsPromptlyWithExitCode1AndLogsTheFailedSave) {
  // One address per signal: the cases may run at the same time.
  const int signalNumber = GetParam();
  const std::string address = loopback(LoopbackBlock::App, 10 + signalNumber);
  DevSim device(address);
  ASSERT_TRUE(device.start());
  PanelSettings settings;
  settings.rows[4] = {true, false, QString::fromStdString(address)};
  ASSERT_TRUE(writeSettingsFile(IniPath(), settings));
  const QByteArray original = BytesOf(IniPath());
  ASSERT_EQ(chmod(QFile::encodeName(IniPath()).constData(), 0444), 0);
  ASSERT_TRUE(Launch({"--log-file", LogPath()}));
  ASSERT_TRUE(WaitUntil([&] { return device.repliesSent() > 0; }));

  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(Process.terminate(signalNumber), 1);
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_LT(took, std::chrono::seconds(20));

  EXPECT_EQ(BytesOf(IniPath()), original);
  EXPECT_TRUE(WaitUntil([&] { return device.openLinks() == 0; }));
  ASSERT_FALSE(device.received().empty());
  EXPECT_EQ(device.received().back(), ByeRequest);

  const QString log = QString::fromUtf8(BytesOf(LogPath()));
  const QString signalName = signalNumber == SIGTERM  ? "SIGTERM"
                             : signalNumber == SIGINT ? "SIGINT"
                                                      : "SIGHUP";
  EXPECT_TRUE(log.contains(
      QRegularExpression(QStringLiteral(R"(warning qsw\.settings: save failed: .*"%1".*\n)")
                             .arg(QRegularExpression::escape(IniPath())))))
      << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("ended (closed by %1), settings file %2, exit code 1\n")
                               .arg(signalName, IniPath())))
      << qPrintable(log);
  device.stop();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithReadOnlySettingsTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The panel's own endpoint, asked the way Prometheus asks: the ticked rows'
// metrics follow their devices as they connect, alarm and vanish; cleared rows
// are not listed.
TEST_F(AppTest, MetricsEndpointFollowsTheRows) {
  auto sim = std::make_unique<DevSim>(loopback(LoopbackBlock::App, 31));
  ASSERT_TRUE(sim->start());
  PanelSettings settings;
  settings.rows[0] = {true, false, QString::fromStdString(loopback(LoopbackBlock::App, 31))};
  settings.rows[4] = {
      true, false,
      QString::fromStdString(loopback(LoopbackBlock::App, 35))};  // nothing answers there
  settings.rows[6] = {false, false, QString::fromStdString(loopback(LoopbackBlock::App, 37))};
  ASSERT_TRUE(writeSettingsFile(IniPath(), settings));
  ASSERT_TRUE(Launch({QStringLiteral("--metrics-listen"), QStringLiteral("127.0.5.39:9816")}));
  httplib::Client client(loopback(LoopbackBlock::App, 39), 9816);
  std::string text;
  auto scrapeUntil = [&](const std::string& line) {
    return WaitUntil([&] {
      const auto res = client.Get("/metrics");
      text = res && res->status == 200 ? res->body : std::string();
      return text.find(line + "\n") != std::string::npos;
    });
  };
  ASSERT_TRUE(scrapeUntil(R"(qsw_up{row="1",address="127.0.5.31"} 1)")) << text;
  EXPECT_NE(text.find(R"(qsw_up{row="5",address="127.0.5.35"} 0)"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"(row="7")"), std::string::npos) << "a cleared row is not listed";
  EXPECT_NE(text.find(R"(qsw_fan_alarm{row="1",address="127.0.5.31"} 0)"), std::string::npos);
  EXPECT_NE(text.find("\nqsw_panel_journal_entries_dropped_total 0\n"), std::string::npos) << text;
  if (QFile::exists(QStringLiteral("/usr/bin/promtool"))) {
    // promtool reads the metrics from its standard input.
    const QString metrics = Dir.filePath(QStringLiteral("metrics.txt"));
    QFile file(metrics);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(text));
    file.close();
    ProgramProcess promtool;
    promtool.setInput(metrics);
    ASSERT_TRUE(promtool.start({"/usr/bin/promtool", "check", "metrics"}));
    EXPECT_EQ(promtool.waitForExit(), 0) << qPrintable(promtool.out() + promtool.err());
  }

  sim->update([](DevSimState& s) { s.flags = 0x11; });
  EXPECT_TRUE(scrapeUntil(R"(qsw_fan_alarm{row="1",address="127.0.5.31"} 1)")) << text;
  sim->stop();
  sim.reset();
  EXPECT_TRUE(scrapeUntil(R"(qsw_up{row="1",address="127.0.5.31"} 0)")) << text;
  EXPECT_EQ(text.find("qsw_fan_alarm{row=\"1\""), std::string::npos) << "no state of a lost device";
  EXPECT_EQ(client.Get("/other")->status, 404);
  EXPECT_EQ(Process.terminate(), 0);
}

// A metrics address that cannot be bound ends the program before the window is
// built: exit code 2, the reason on stderr and in the log with the end line, and
// the settings file neither made nor rewritten.
TEST_F(AppTest, MetricsEndpointThatCannotListenEndsTheProgram) {
  DevSim blocker(loopback(LoopbackBlock::App, 41), 9817);  // the port is taken
  ASSERT_TRUE(blocker.start());
  // Without a settings file a save would make one; with a hand-written one a save
  // would add every key. Either way the file stays as it was.
  for (const bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "hand-written file" : "no file");
    QFile::remove(IniPath());
    QFile::remove(LogPath());
    const QByteArray handWritten = "[WINDOW]\nLEFT=7\n";
    if (withFile)
      WriteIni(handWritten);
    ASSERT_TRUE(
        Process.start(Program,
                      {QStringLiteral("--metrics-listen"), QStringLiteral("127.0.5.41:9817"),
                       QStringLiteral("--log-file"), LogPath()},
                      {{"QT_QPA_PLATFORM", "offscreen"}}));
    EXPECT_EQ(Process.waitForExit(), 2);
    // One line in the program's name; the rest on stderr is the log's copy.
    const QStringList errorLines = Process.err()
                                       .split('\n', Qt::SkipEmptyParts)
                                       .filter(QRegularExpression(QStringLiteral("^QSW2x1: ")));
    ASSERT_EQ(errorLines.size(), 1) << Process.err().toStdString();
    EXPECT_TRUE(
        errorLines[0].startsWith(QStringLiteral("QSW2x1: cannot listen on 127.0.5.41:9817")))
        << Process.err().toStdString();
    EXPECT_EQ(QFile::exists(IniPath()), withFile);
    if (withFile) {
      EXPECT_EQ(BytesOf(IniPath()), handWritten);
    }
    const QString log = QString::fromUtf8(BytesOf(LogPath()));
    EXPECT_FALSE(log.contains(QStringLiteral("qsw.settings"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("warning qsw.app: cannot listen on 127.0.5.41:9817")))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral(" ended (closed by a failed start), settings file "
                                            "%1, exit code 2\n")
                                 .arg(IniPath())))
        << qPrintable(log);
  }
}

// The journal beside the settings file, exported by a second process without a
// display while the panel writes it, and again after the panel has ended.
TEST_F(AppTest, JournalIsExportedWhileThePanelRunsAndAfterItEnds) {
  DevSim sim(loopback(LoopbackBlock::Journal, 21));
  ASSERT_TRUE(sim.start());
  PanelSettings settings;
  settings.rows[2] = {true, false, QString::fromStdString(loopback(LoopbackBlock::Journal, 21))};
  ASSERT_TRUE(writeSettingsFile(IniPath(), settings));
  ASSERT_TRUE(Launch());
  const ProgramProcess::Environment noDisplay = {{"QT_QPA_PLATFORM", std::nullopt},
                                                 {"DISPLAY", std::nullopt},
                                                 {"WAYLAND_DISPLAY", std::nullopt}};
  auto exportCodes = [&](const QStringList& extra = {}) {
    ProgramProcess exporter;
    QStringList codes;
    if (!exporter.start(Program, QStringList{"--export-journal", "-"} + extra, noDisplay) ||
        exporter.waitForExit() != 0) {
      ADD_FAILURE() << exporter.err().toStdString();
      return codes;
    }
    const QStringList lines = exporter.out().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("time,row,address,name,code,severity,event,"
                                             "cleared_at,acknowledged_at,acknowledged_by,id"));
    for (const QString& line : lines.mid(1))
      codes << line.section(QLatin1Char(','), 4, 4);
    return codes;
  };
  QStringList running;
  ASSERT_TRUE(WaitUntil([&] {
    running = exportCodes();
    return running.contains(QStringLiteral("connected"));
  })) << running.join(' ').toStdString();
  EXPECT_EQ(running, QStringList({"panel_started", "connected"}));

  ASSERT_EQ(Process.terminate(), 0);
  EXPECT_EQ(exportCodes(), QStringList({"panel_started", "connected", "panel_ended"}));
  // From a time after the end on, only the header.
  EXPECT_EQ(
      exportCodes({"--since", QDateTime::currentDateTimeUtc().addSecs(1).toString(Qt::ISODate)}),
      QStringList());
}

// The alarm report read by a second process without a display from the journal
// that the panel is writing: two alarms of the hour before, one acknowledged after
// 40 s, and a flickering fan that the filter kept a warning.
TEST_F(AppTest, AlarmReportReadsTheJournalWhileThePanelRuns) {
  const int64_t hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
  {
    JournalStore store;
    ASSERT_TRUE(store.open(Dir.filePath("QSW2x1.journal.sqlite")));
    JournalEntry fan;
    fan.timeMs = hourAgo;
    fan.row = 2;
    fan.code = JournalCode::FanAlarmOn;
    fan.severity = JournalSeverity::Alarm;
    fan.text = QString::fromUtf8("Вентилятор: авария");
    fan.acknowledgedAtMs = hourAgo + 40 * 1000;
    store.record(fan);
    JournalEntry supply = fan;
    supply.timeMs = hourAgo + 60 * 1000;
    supply.code = JournalCode::SupplyLost;
    supply.text = QString::fromUtf8("БП1: нет");
    supply.acknowledgedAtMs = 0;
    store.record(supply);
    JournalEntry filtered = fan;
    filtered.timeMs = hourAgo + 120 * 1000;
    filtered.severity = JournalSeverity::Warning;
    filtered.acknowledgedAtMs = 0;
    store.record(filtered);
  }
  ASSERT_TRUE(Launch());
  const ProgramProcess::Environment noDisplay = {{"QT_QPA_PLATFORM", std::nullopt},
                                                 {"DISPLAY", std::nullopt},
                                                 {"WAYLAND_DISPLAY", std::nullopt}};
  const QString since =
      QDateTime::fromMSecsSinceEpoch(hourAgo - 600 * 1000, Qt::UTC).toString(Qt::ISODate);
  ProgramProcess json;
  ASSERT_TRUE(
      json.start(Program, {"--alarm-report", "--since", since, "--format", "json"}, noDisplay));
  ASSERT_EQ(json.waitForExit(), 0) << json.err().toStdString();
  const QJsonObject report = QJsonDocument::fromJson(json.out().toUtf8()).object();
  EXPECT_EQ(report.value("activations").toInt(), 2) << json.out().toStdString();
  EXPECT_EQ(report.value("ack_median_s").toDouble(), 40.0);
  EXPECT_EQ(report.value("priority_percent").toObject().value("high").toDouble(), 50.0);
  EXPECT_EQ(report.value("from").toString(), since);

  ProgramProcess text;
  ASSERT_TRUE(text.start(Program, {"--alarm-report", "--since", since}, noDisplay));
  ASSERT_EQ(text.waitForExit(), 0) << text.err().toStdString();
  EXPECT_TRUE(text.out().contains(QRegularExpression(QStringLiteral("Activations: +2\n"))))
      << text.out().toStdString();
  ASSERT_EQ(Process.terminate(), 0);
}

// The export into a stream and into a device node as a user without rights over
// it: the data where it was sent, the failure of a full device as exit code 1 with
// the system's reason, the node left as it is. Run as root, the export drops to
// the user nobody first, as an operator would run it.
TEST_F(AppTest, ExportToStandardOutputAndAFullDeviceTellsTheTruth) {
  ASSERT_TRUE(Launch());
  ASSERT_EQ(Process.terminate(), 0);
  // Beside a copy of the program that any user may run, a journal any user may read.
  QTemporaryDir open;
  ASSERT_TRUE(open.isValid());
  const QString program = open.filePath(QStringLiteral("QSW2x1"));
  const QString journal = open.filePath(QStringLiteral("copy.sqlite"));
  ASSERT_TRUE(QFile::copy(Program, program));
  ASSERT_TRUE(QFile::copy(Dir.filePath(QStringLiteral("QSW2x1.journal.sqlite")), journal));
  ASSERT_TRUE(QFile::setPermissions(
      open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadOther | QFileDevice::ExeOther));
  ASSERT_TRUE(QFile::setPermissions(journal, QFileDevice::ReadOwner | QFileDevice::ReadOther));
  const ProgramProcess::Environment noDisplay = {{"QT_QPA_PLATFORM", std::nullopt},
                                                 {"DISPLAY", std::nullopt}};
  auto exportTo = [&](const char* target, ProgramProcess& exporter) {
    std::vector<std::string> command = {program.toStdString(), "--export-journal", target,
                                        "--journal", journal.toStdString()};
    if (geteuid() == 0)
      command.insert(command.begin(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return exporter.start(command, noDisplay) ? exporter.waitForExit() : -1;
  };

  ProgramProcess toStdout;
  EXPECT_EQ(exportTo("/dev/stdout", toStdout), 0) << toStdout.err().toStdString();
  EXPECT_TRUE(toStdout.out().startsWith(QStringLiteral("time,row,address,")));
  EXPECT_TRUE(toStdout.out().contains(QStringLiteral(",panel_ended,")));

  struct stat before {
  }, after{};
  ASSERT_EQ(::stat("/dev/full", &before), 0);
  ProgramProcess toFull;
  EXPECT_EQ(exportTo("/dev/full", toFull), 1);
  EXPECT_EQ(toFull.err(),
            QStringLiteral("QSW2x1: cannot write /dev/full: No space left on device\n"));
  ASSERT_EQ(::stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
}

}  // namespace
