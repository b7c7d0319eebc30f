// The command line's journal export: a core application only (no display), the
// journal read through its own read-only connection, the CSV written to a file
// that appears whole or not at all, or to standard output.
#include "app/JournalExport.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include "app/CommandLine.h"
#include "journal/JournalCsv.h"
#include "journal/JournalDatabase.h"
#include "settings/SettingsFile.h"

namespace {

constexpr int ExportFailedExitCode = 1;

int fail(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName, text.toLocal8Bit().constData());
  return ExportFailedExitCode;
}

}  // namespace

int exportJournal(const CommandLine& command, int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt SQL finds its driver plugin through it
  const QString settingsPath = command.settingsPath.isEmpty()
                                   ? settingsPathFor(QCoreApplication::applicationFilePath())
                                   : command.settingsPath;
  const QString journalPath =
      command.journalPath.isEmpty() ? journalPathFor(settingsPath) : command.journalPath;
  JournalFilter filter;
  filter.fromMs = command.exportSinceMs;

  if (command.exportPath == QLatin1String("-")) {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
      return fail(QStringLiteral("cannot write to standard output: %1").arg(out.errorString()));
    const QString error = exportJournalCsv(journalPath, filter, out);
    out.close();
    return error.isEmpty() ? 0 : fail(error);
  }
  QSaveFile out(command.exportPath);
  if (!out.open(QIODevice::WriteOnly))
    return fail(QStringLiteral("cannot write %1: %2").arg(command.exportPath, out.errorString()));
  const QString error = exportJournalCsv(journalPath, filter, out);
  if (!error.isEmpty())
    return fail(error);  // the save file is discarded
  if (!out.commit())
    return fail(QStringLiteral("cannot write %1: %2").arg(command.exportPath, out.errorString()));
  return 0;
}
