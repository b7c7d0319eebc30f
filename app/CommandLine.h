// The program's command line: what to do and with which files. Parsed before the
// GUI starts, so that --help, --version and a bad option need no display.
#pragma once

#include <QtGlobal>
#include <QString>
#include <QStringList>

#include "model/HoldInput.h"
#include "panel/window/PanelLook.h"

// The program's name in its error lines and the event log.
inline constexpr char ProgramName[] = "QSW2x1";
// The installed command that starts it, which help and version name.
inline constexpr char CommandName[] = "qsw2x1";

struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, ExportJournal, AlarmReport, Fail };

  Action action = Action::Run;
  // The settings file to use, absolute; empty for the file beside the executable.
  QString settingsPath;
  // A file the event log is appended to as well as stderr; absolute, or empty.
  QString logFilePath;
  // The journal file, absolute; empty for the one beside the settings file.
  QString journalPath;
  // Entries older than this many days are removed.
  int journalDays = 90;
  // Pruning may remove more than the oldest half of the journal at once.
  bool journalPruneAll = false;
  // The journal's entries are kept within this many megabytes.
  int journalMaxMb = 256;
  // ExportJournal: the CSV file, absolute, or "-" for standard output.
  QString exportPath;
  // ExportJournal and AlarmReport: the earliest entry's time (UTC ms), 0 for all;
  // AlarmReport: the end of its period (UTC ms, exclusive), 0 for now.
  qint64 exportSinceMs = 0;
  qint64 untilMs = 0;
  // ExportJournal: the same by the entries' ids (--since/--until given a whole
  // number); 0 where not given.
  qint64 exportSinceId = 0;
  qint64 exportUntilId = 0;
  // AlarmReport: JSON instead of text.
  bool reportJson = false;
  // Where the Prometheus endpoint listens; port 0 when it is off.
  QString metricsAddress;
  int metricsPort = 0;
  // The tray icon and the desktop notifications, where the desktop has them.
  bool tray = true;
  bool notifications = true;
  // The row display's look.
  LookKind look = LookKind::Standard;
  // How long "Тишина" keeps the horn quiet (--silence-seconds).
  int silenceSeconds = 30;
  static constexpr int MinSilenceSeconds = 5, MaxSilenceSeconds = 600;
  // The chatter filter: a condition is an alarm once it has held this long
  // (--alarm-delay; 0: at once), or has come this often within it (--alarm-count;
  // 0: the delay alone).
  int alarmDelaySeconds = 0;
  int alarmCount = 0;
  static constexpr int MaxAlarmDelaySeconds = 3600;
  static constexpr int MinAlarmCount = 2, MaxAlarmCount = 100;
  // The longest shelf (--max-shelve-hours; bounds in model/HoldInput.h).
  int maxShelveHours = DefaultMaxShelveHours;
  // What to print: the help or version text, or a one-line error (without newline).
  QString text;
};

// Parses the arguments (the program's name first). Qt's own options (-platform,
// -style, -display, ...) are accepted and left for the application object.
CommandLine parseCommandLine(const QStringList& arguments);

// The files a command works on: the ones it names, else the settings file beside
// the executable (an application object must exist) and the journal beside the
// settings file.
QString settingsPathOf(const CommandLine& command);
QString journalPathOf(const CommandLine& command);

// One error line on stderr: the program's name, then the text.
void printCommandError(const QString& text);
// A command (an export, a report) that failed at its work: its error line, and
// the exit code to end with.
int commandFailed(const QString& text);
