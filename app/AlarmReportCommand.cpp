// The command line's alarm report: a core application only (no display), the
// journal read through its own read-only connection, the figures as text or JSON
// on standard output.
#include "app/AlarmReportCommand.h"

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>

#include "app/CommandLine.h"
#include "journal/AlarmHistory.h"
#include "journal/JournalDatabase.h"
#include "model/AlarmReport.h"

int printAlarmReport(const CommandLine& command, int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt SQL finds its driver plugin through it
  const QString journalPath = journalPathOf(command);
  const int64_t toMs = command.untilMs != 0 ? command.untilMs : journalNow();

  AlarmHistory history;
  const QString error =
      readAlarmHistory(journalPath, alarmHistoryCodes(), command.exportSinceMs, toMs, history);
  if (!error.isEmpty())
    return commandFailed(error);
  // Without --since the period is the whole journal.
  const int64_t fromMs = command.exportSinceMs != 0
                             ? command.exportSinceMs
                             : std::min(history.firstMs.value_or(toMs), toMs);
  const AlarmReport report = alarmReport(history.entries, fromMs, toMs);
  const QByteArray out =
      command.reportJson ? alarmReportJson(report) : alarmReportText(report).toUtf8();
  if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
      std::fflush(stdout) != 0)
    return commandFailed(QStringLiteral("cannot write to standard output"));
  return 0;
}
