// The command line's journal export: a core application only (no display), the
// journal read through its own read-only connection, the CSV written to a file
// that appears whole or not at all, or into a stream or device as it is.
#include "app/JournalExport.h"

#include <cstdio>

#include <QCoreApplication>

#include "app/CommandLine.h"
#include "journal/JournalCsv.h"
#include "journal/JournalDatabase.h"

int exportJournal(const CommandLine& command, int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt SQL finds its driver plugin through it
  const QString journalPath = journalPathOf(command);
  JournalFilter filter;
  filter.fromMs = command.exportSinceMs;
  filter.toMs = command.untilMs;
  filter.fromId = command.exportSinceId;
  filter.toId = command.exportUntilId;

  const QString error = exportJournalCsvTo(journalPath, filter, command.exportPath);
  return error.isEmpty() ? 0 : commandFailed(error);
}
