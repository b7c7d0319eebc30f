// Start-up and shutdown order: the command line and the event log first (they
// need no display), then the window with its links; the event loop; then the
// window, which saves the settings and stops every worker. A termination signal
// closes the window the way the operator would, so the settings are saved and
// every worker is stopped; see ShutdownControl for what differs.
#include "app/AppMain.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include <QApplication>

#include "app/CommandLine.h"
#include "app/DesktopPresence.h"
#include "app/EventLog.h"
#include "journal/JournalDatabase.h"
#include "app/AlarmReportCommand.h"
#include "app/JournalExport.h"
#include "journal/JournalStore.h"
#include "model/EventTexts.h"
#include "panel/window/MainWindow.h"
#include "app/MetricsServer.h"
#include "app/PanelInstance.h"
#include "app/RowMetrics.h"
#include "app/ProgramIcon.h"
#include "app/ShutdownControl.h"
#include "net/TcpConnection.h"
#include "app/TerminationSignals.h"
#include "Version.h"

namespace {

const char* const AppTitle = "VEMLORA QSW 2x1 v" QSW_VERSION;

// Exit code of a command line that cannot be acted on.
constexpr int UsageExitCode = 2;

QString versionText() {
  return QStringLiteral("%1 %2").arg(QLatin1String(ProgramName), QLatin1String(QSW_VERSION));
}

}  // namespace

int runApp(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine command = parseCommandLine(arguments);
  switch (command.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
      std::fputs(command.text.toLocal8Bit().constData(), stdout);
      return 0;
    case CommandLine::Action::ExportJournal:
      return exportJournal(command, argc, argv);
    case CommandLine::Action::AlarmReport:
      return printAlarmReport(command, argc, argv);
    case CommandLine::Action::Fail:
      printCommandError(command.text);
      return UsageExitCode;
    case CommandLine::Action::Run:
      break;
  }
  TerminationSignals::holdDuringStartup();

  EventLog log;
  if (!command.logFilePath.isEmpty() && !log.openFile(command.logFilePath)) {
    printCommandError(log.errorText());
    return UsageExitCode;
  }
  log.install();

  QApplication app(argc, argv);
  ignoreSigpipe();
  const QString settingsPath = settingsPathOf(command);

  // One panel per settings file: a later start shows the running panel's window
  // and ends, having opened no connection and written no file. Taken before the
  // application is named: the lock records the executable's name.
  PanelInstance instance(settingsPath);
  const PanelInstance::Claim claim = instance.claim();
  if (claim == PanelInstance::Claim::HeldElsewhere) {
    bool answered = false;
    const QString line = instance.askHolder(answered);
    std::fprintf(answered ? stdout : stderr, "%s: %s\n", ProgramName,
                 line.toLocal8Bit().constData());
    return answered ? 0 : 1;
  }

  // The title names the program to the desktop. No display name is set, since
  // that would be appended to the window's caption.
  QCoreApplication::setApplicationName(QString::fromUtf8(AppTitle));
  QCoreApplication::setApplicationVersion(QLatin1String(QSW_VERSION));
  QGuiApplication::setDesktopFileName(QLatin1String(QSW_DESKTOP_ID));
  QApplication::setWindowIcon(programIcon());
  setupPanelStyle(command.look);

  const QString journalPath = journalPathOf(command);
  QString started = QStringLiteral("%1 started, settings file %2").arg(versionText(), settingsPath);
  if (!command.logFilePath.isEmpty())
    started += QStringLiteral(", log file ") + command.logFilePath;
  qCInfo(lcApp).noquote() << started;
  if (!instance.errorText().isEmpty())
    qCWarning(lcApp).noquote() << instance.errorText();

  auto logEnded = [&settingsPath](const QString& closedBy, int exitCode) {
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "%1 ended (closed by %2), settings file %3, exit code %4")
                                   .arg(versionText(), closedBy, settingsPath)
                                   .arg(exitCode);
  };

  // A signal during start-up ends the run before it has begun: no window shown,
  // no file written, not even the journal.
  const auto endDuringStartup = [&logEnded](int signalNumber, int exitCode) {
    const QString name = TerminationSignals::nameOf(signalNumber);
    qCInfo(lcApp).noquote() << name << "received during start-up, ending";
    logEnded(name + QStringLiteral(" during start-up"), exitCode);
    return exitCode;
  };
  if (const int signalNumber = TerminationSignals::takeHeldSignal())
    return endDuringStartup(signalNumber, 0);

  // The opt-in metrics endpoint is bound before anything else is made: an address
  // that cannot be bound ends the program with the settings file untouched. Until
  // the rows exist it serves no row.
  std::atomic<const RowMetrics*> metricsRows{nullptr};
  // Made before the endpoint, so it outlives every scrape.
  JournalStore journal;
  std::unique_ptr<MetricsServer> metricsServer;
  if (command.metricsPort != 0) {
    metricsServer = std::make_unique<MetricsServer>([&metricsRows, &journal] {
      const RowMetrics* rows = metricsRows.load();
      return (rows ? rows->render() : std::string()) + journalMetrics(journal.droppedCount());
    });
    if (!metricsServer->listen(command.metricsAddress.toStdString(), command.metricsPort)) {
      const QString error = QString::fromStdString(metricsServer->errorText());
      qCWarning(lcApp).noquote() << error;
      printCommandError(error);
      logEnded(QStringLiteral("a failed start"), UsageExitCode);
      return UsageExitCode;
    }
    qCInfo(lcApp).noquote() << QStringLiteral("metrics at http://%1:%2/metrics")
                                   .arg(command.metricsAddress)
                                   .arg(command.metricsPort);
  }

  int exitCode = 0;
  QString closedBy;
  {
    // Ten links, settings read.
    auto window = std::make_unique<MainWindow>(settingsPath);
    window->alarmTick().setSilenceSeconds(command.silenceSeconds);
    window->alarmTick().setFilter({command.alarmDelaySeconds * 1000LL, command.alarmCount});
    window->alarmTick().setMaxShelveHours(command.maxShelveHours);
    if (const int signalNumber = TerminationSignals::takeHeldSignal()) {
      window->settings().leaveFileAlone();
      // A file that could not be read stays unsaved, as at any end.
      const int code = window->settings().loadError().isEmpty() ? 0 : 1;
      window.reset();
      return endDuringStartup(signalNumber, code);
    }
    // A journal that cannot be kept costs a warning line; the panel runs all the same.
    JournalOptions journalOptions;
    journalOptions.keepDays = command.journalDays;
    journalOptions.pruneBeyondHalf = command.journalPruneAll;
    journalOptions.maxBytes = int64_t(command.journalMaxMb) * 1024 * 1024;
    journal.open(journalPath, journalOptions);
    journal.record(JournalCode::PanelStarted, 0, QString(), QString(),
                   panelStartedText(versionText()));
    window->journal().setStore(&journal);
    // The endpoint reads copies the rows take when they change, from now on.
    std::unique_ptr<RowMetrics> rowMetrics;
    if (metricsServer) {
      rowMetrics = std::make_unique<RowMetrics>(*window);
      metricsRows.store(rowMetrics.get());
    }
    // The tray icon and notifications, each where the desktop has it.
    auto desktop = std::make_unique<DesktopPresence>(*window, command.tray, command.notifications);
    ShutdownControl shutdown(*window);
    // From here on a signal closes the window as the operator would.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &terminationSignals,
                     [&shutdown](int signalNumber) { shutdown.onTerminationSignal(signalNumber); });
    QObject::connect(&instance, &PanelInstance::showRequested, window.get(), [&window] {
      qCInfo(lcApp) << "another start with this settings file: window brought to the front";
      window->bringToFront();
    });
    window->show();
    app.exec();
    shutdown.eventLoopEnded();

    // No notice reaches the window from here on (the links drop them once the
    // main loop has ended), not even the stopping workers' last ones.
    // The endpoint ends before the rows it reads.
    metricsServer.reset();
    metricsRows.store(nullptr);
    rowMetrics.reset();
    desktop.reset();
    // Hides the window, saves the settings and stops the workers in row order.
    // The signals are still watched: one that comes while an error box is up
    // closes the box.
    window.reset();
    exitCode = shutdown.exitCode();
    closedBy = shutdown.closedBy();
  }

  journal.record(JournalCode::PanelEnded, 0, QString(), QString(),
                 panelEndedText(closedBy, exitCode));
  logEnded(closedBy, exitCode);
  return exitCode;
}
