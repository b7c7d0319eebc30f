// Uses QCommandLineParser without an application object: the GUI application
// cannot be created without a display, and --help, --version and a bad option must
// answer without one. Qt's own options are declared to the parser (hidden from the
// help) so that their values are not taken for unknown arguments; the application
// object consumes them later from argv as usual.
#include "app/CommandLine.h"

#include "app/MetricsServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <tuple>

#include "Version.h"
#include "journal/JournalDatabase.h"
#include "protocol/Utf8.h"
#include "settings/SettingsFile.h"

namespace {

// The options QGuiApplication, QApplication and the xcb platform read from argv.
const char* const QtValueOptions[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "geometry",
    "qwindowicon",
    "icon",
    "qwindowtitle",
    "title",
    "session",
    "display",
    "name",
    "style",
    "stylesheet",
    "qmljsdebugger",
};
// These take no value. Declared with one, they would swallow the argument that follows them.
const char* const QtSwitchOptions[] = {"reverse", "nograb", "dograb", "widgetcount", "sync"};

// An empty value or a folder cannot be a file to read or append to.
QString fileValueError(const QString& option, const QString& value) {
  // Returns the error line, or an empty string for a usable value; the callers test for that.
  if (value.isEmpty())
    return QStringLiteral("--%1 needs a file name.").arg(option);
  // A path where nothing exists yet passes, since isDir() is false for it: a log or an export may
  // be a new file.
  if (QFileInfo(value).isDir())
    return QStringLiteral("--%1: '%2' is a folder, not a file.").arg(option, value);
  return QString();
}

// The value of a whole-number option from min to max: set into value, or the
// error line naming the option and its bounds.
QString boundedNumberError(const QCommandLineParser& parser, const QCommandLineOption& option,
                           int min, int max, int& value) {
  // For an option given several times value() returns the last, so a later one overrides an
  // earlier one here too.
  const QString text = parser.value(option);
  bool ok = false;
  // toInt() clears ok for text that is not wholly a number, such as "30s", and for a number beyond
  // int, so neither is cut down to something that looks valid.
  const int number = text.toInt(&ok);
  // Both bounds are allowed: from 5 to 600, 600 is taken and 601 refused. The target is written
  // only here, so a refused value leaves it as it was.
  if (ok && number >= min && number <= max) {
    value = number;
    return QString();
  }
  // The user's text is put in last, so a "%1" typed in it is not taken for a placeholder by a
  // later arg().
  return QStringLiteral("--%1: expected a whole number from %2 to %3, got '%4'.")
      .arg(option.names().constFirst())
      .arg(min)
      .arg(max)
      .arg(text);
}

}  // namespace

// Declares the options, parses, then checks the values in turn and returns at the first error with
// the action Fail and a line for the user. Nothing is printed and no file is opened here; runApp()
// acts on the result. The first argument has to be the program's name, which the parser skips.
CommandLine parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // "-settings" is the long option, as Qt's own "-platform" and "-style" are.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Operator panel for up to ten network-attached 2x1 redundancy switchers.\n"
                     "Qt's own options (-platform, -display, -style, ...) are accepted as well."));
  // With single-dash words read as long options, -h and -V still work as names of one letter, but
  // they cannot be joined: -hV is looked up as an option called "hV" and refused.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Shows this help and exits."));
  const QCommandLineOption version(
      {QStringLiteral("V"), QStringLiteral("version")},
      QStringLiteral("Shows the program's name and version and exits."));
  // The last argument, the value's name, is what makes an option take a value; those declared
  // without it, such as --alarm-report, are plain switches.
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("Reads and writes the settings in <file>. Without it, the command qsw2x1 "
                     "keeps them in ~/.config/qsw2x1/QSW2x1.ini (or in $XDG_CONFIG_HOME/qsw2x1), "
                     "and the program started directly beside itself, in QSW2x1.ini."),
      QStringLiteral("file"));
  const QCommandLineOption logFile(
      QStringLiteral("log-file"),
      QStringLiteral("Appends the event log to <file> as well as writing it to stderr."),
      QStringLiteral("file"));
  const QCommandLineOption metricsListen(
      QStringLiteral("metrics-listen"),
      QStringLiteral("Serves the ticked rows' device state as Prometheus metrics at "
                     "http://<[address:]port>/metrics (address 127.0.0.1 unless given). Off "
                     "unless given."),
      QStringLiteral("[address:]port"));
  const QCommandLineOption journal(
      QStringLiteral("journal"),
      QStringLiteral("Keeps the journal of events in <file> instead of the file beside the "
                     "settings file (named like it, with .journal.sqlite)."),
      QStringLiteral("file"));
  const QCommandLineOption journalDays(
      QStringLiteral("journal-days"),
      QStringLiteral("Keeps the journal's entries for <days> days (default 90)."),
      QStringLiteral("days"));
  const QCommandLineOption exportJournal(
      QStringLiteral("export-journal"),
      QStringLiteral("Writes the journal as CSV to <file> (- for standard output) and exits; "
                     "needs no display, and works while a panel writes the journal."),
      QStringLiteral("file"));
  const QCommandLineOption alarmReport(
      QStringLiteral("alarm-report"),
      QStringLiteral("Prints the alarm figures of the journal (activations, floods, chattering "
                     "and stale alarms, time to acknowledge, ...) beside their targets and "
                     "exits; needs no display, and works while a panel writes the journal."));
  const QCommandLineOption since(
      QStringLiteral("since"),
      QStringLiteral("With --export-journal or --alarm-report: only the entries from <time> on "
                     "(ISO 8601, e.g. 2026-12-16T03:00:00Z; local time without an offset). With "
                     "--export-journal also an entry's id (its last column in the CSV): the "
                     "entries from it on, whatever the clock said when they were written."),
      QStringLiteral("time"));
  const QCommandLineOption look(
      QStringLiteral("look"),
      QStringLiteral("Shows the rows in <look>: standard (the default: the panel's colours) or "
                     "accessible (colours told apart with a colour-vision deficiency, a shape "
                     "inside each indicator and a border on lit buttons)."),
      QStringLiteral("look"));
  const QCommandLineOption until(
      QStringLiteral("until"),
      QStringLiteral("With --alarm-report or --export-journal: the period ends at <time> (ISO "
                     "8601; default now), not including it; with --export-journal also an "
                     "entry's id: the entries before it."),
      QStringLiteral("time"));
  const QCommandLineOption format(QStringLiteral("format"),
                                  QStringLiteral("With --alarm-report: text (default) or json."),
                                  QStringLiteral("format"));
  const QCommandLineOption silenceSeconds(
      QStringLiteral("silence-seconds"),
      QStringLiteral("\"Тишина\" (Ctrl+Shift+T) keeps the horn quiet for <seconds> (5 to 600, "
                     "default 30) without acknowledging."),
      QStringLiteral("seconds"));
  const QCommandLineOption alarmDelay(
      QStringLiteral("alarm-delay"),
      QStringLiteral("A condition becomes an alarm only once it has held for <seconds> (0 to "
                     "3600, default 0: at once); what it holds back is journaled as a "
                     "warning."),
      QStringLiteral("seconds"));
  const QCommandLineOption alarmCount(
      QStringLiteral("alarm-count"),
      QStringLiteral("With --alarm-delay: a condition that comes <N> times (2 to 100) within "
                     "the delay is an alarm at once."),
      QStringLiteral("N"));
  const QCommandLineOption maxShelveHours(
      QStringLiteral("max-shelve-hours"),
      QStringLiteral("\"Отложить…\" in the alarm list shelves an alarm for at most <hours> (1 to "
                     "24, default 8); a longer shelf is refused with a message."),
      QStringLiteral("hours"));
  const QCommandLineOption journalMaxMb(
      QStringLiteral("journal-max-mb"),
      QStringLiteral("Keeps the journal's entries within <MB> megabytes (default 256): beyond "
                     "it, the oldest are removed, with a warning."),
      QStringLiteral("MB"));
  const QCommandLineOption journalPruneAll(
      QStringLiteral("journal-prune-all"),
      QStringLiteral("Lets the journal's pruning remove more than the oldest half of its entries "
                     "at once, which it otherwise refuses with a warning (a clock far ahead, a "
                     "day count mistyped)."));
  const QCommandLineOption noTray(
      QStringLiteral("no-tray"),
      QStringLiteral("Shows no icon in the desktop's system tray (shown where there is one)."));
  const QCommandLineOption noNotifications(
      QStringLiteral("no-notifications"),
      QStringLiteral("Sends no desktop notification of new alarms (sent where a notification "
                     "server answers, while the window is not the active one)."));
  // An option left out of this list would be refused by parse() as unknown, even though it is
  // declared above.
  parser.addOptions({help,        version,         settings,       logFile,         metricsListen,
                     journal,     journalDays,     journalMaxMb,   journalPruneAll, exportJournal,
                     alarmReport, since,           until,          format,          look,
                     noTray,      noNotifications, silenceSeconds, maxShelveHours,  alarmDelay,
                     alarmCount});
  for (const char* name : QtValueOptions) {
    // The value name makes the parser take the next argument along: in "-platform offscreen" the
    // word "offscreen" would otherwise be left as a positional argument and refused further down.
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : QtSwitchOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  CommandLine result;
  // parse() only reports, whereas process() would print and end the program itself. It fails for
  // an unknown option or a missing value, and does so before --help is looked at.
  if (!parser.parse(arguments)) {
    result.action = CommandLine::Action::Fail;
    result.text = parser.errorText() + QStringLiteral(" Try --help.");
    return result;
  }
  // Comes before the checks of values, so "--help --journal-days x" still shows the help.
  if (parser.isSet(help)) {
    result.action = CommandLine::Action::ShowHelp;
    // Without an application object the parser cannot know the program's name.
    result.text = parser.helpText().replace(QStringLiteral("<executable_name>"), utf8(CommandName));
    return result;
  }
  if (parser.isSet(version)) {
    result.action = CommandLine::Action::ShowVersion;
    // The line end is part of the text because runApp() prints it with fputs(), which adds none.
    result.text = QStringLiteral("%1 %2\n").arg(utf8(CommandName), utf8(QSW_VERSION));
    return result;
  }
  // The program takes no bare arguments, so a stray word, often a value whose option was mistyped
  // or forgotten, stops the start instead of being ignored.
  if (!parser.positionalArguments().isEmpty()) {
    result.action = CommandLine::Action::Fail;
    result.text = QStringLiteral("Unexpected argument '%1'. Try --help.")
                      .arg(parser.positionalArguments().constFirst());
    return result;
  }
  // Each file option is paired with the field it fills. A field whose option is absent is not
  // touched; settingsPathOf() and journalPathOf() take an empty one as the sign to work out the
  // default.
  for (const auto& [option, target] :
       {std::pair{&settings, &result.settingsPath}, std::pair{&logFile, &result.logFilePath},
        std::pair{&journal, &result.journalPath}}) {
    if (!parser.isSet(*option))
      continue;
    // The last one counts, so a launcher's default can be overridden after it.
    const QString value = parser.value(*option);
    // Checked on the text as typed, so the message repeats the user's own words and not the
    // absolute path made from them.
    const QString error = fileValueError(option->names().constFirst(), value);
    if (!error.isEmpty()) {
      result.action = CommandLine::Action::Fail;
      result.text = error;
      return result;
    }
    *target = QFileInfo(value).absoluteFilePath();
  }
  // The address and port are parsed into locals and copied only once both are good. runApp() takes
  // port 0 as no endpoint wanted, so a port set here is what turns the endpoint on.
  if (parser.isSet(metricsListen)) {
    std::string address;
    int port = 0;
    const QString value = parser.value(metricsListen);
    if (!parseListenAddress(value.toStdString(), address, port)) {
      result.action = CommandLine::Action::Fail;
      result.text = QStringLiteral(
                        "--metrics-listen: expected [address:]port with a port from 1 "
                        "to 65535, got '%1'. Try --help.")
                        .arg(value);
      return result;
    }
    result.metricsAddress = QString::fromStdString(address);
    result.metricsPort = port;
  }
  if (parser.isSet(journalDays)) {
    bool ok = false;
    const QString value = parser.value(journalDays);
    result.journalDays = value.toInt(&ok);
    // ok covers text such as "3d" or a number beyond int; the second test refuses 0 and negative
    // numbers. There is no upper limit apart from int's.
    if (!ok || result.journalDays < 1) {
      result.action = CommandLine::Action::Fail;
      result.text =
          QStringLiteral("--journal-days: expected a whole number of days from 1, got '%1'.")
              .arg(value);
      return result;
    }
  }
  // The two switches are negative and the fields positive: with neither given, both the tray icon
  // and the notifications are on.
  result.tray = !parser.isSet(noTray);
  result.notifications = !parser.isSet(noNotifications);
  // Sets the error in result and returns a copy of it, so a check can fail in one return
  // statement. It holds result by reference and is for use inside this function only.
  const auto failWith = [&result](const QString& text) {
    result.action = CommandLine::Action::Fail;
    result.text = text;
    return result;
  };
  result.journalPruneAll = parser.isSet(journalPruneAll);
  if (parser.isSet(journalMaxMb)) {
    bool ok = false;
    const QString value = parser.value(journalMaxMb);
    result.journalMaxMb = value.toInt(&ok);
    // Any int from 1 up is accepted, which is why runApp() widens the number before turning it
    // into bytes: 4096 MB is 4294967296 bytes, more than 32 bits hold.
    if (!ok || result.journalMaxMb < 1)
      return failWith(
          QStringLiteral("--journal-max-mb: expected a whole number of megabytes from 1, got '%1'.")
              .arg(value));
  }
  // The last element of each entry is a reference into result, so boundedNumberError() writes
  // straight to the field. An alarm delay of 0 is allowed, so a launcher's delay can be switched
  // off by a later --alarm-delay 0.
  const std::tuple<const QCommandLineOption&, int, int, int&> bounded[] = {
      {silenceSeconds, CommandLine::MinSilenceSeconds, CommandLine::MaxSilenceSeconds,
       result.silenceSeconds},
      {alarmDelay, 0, CommandLine::MaxAlarmDelaySeconds, result.alarmDelaySeconds},
      {alarmCount, CommandLine::MinAlarmCount, CommandLine::MaxAlarmCount, result.alarmCount},
      {maxShelveHours, MinMaxShelveHours, MaxMaxShelveHours, result.maxShelveHours},
  };
  // Options that were not given are passed over and their fields keep the values result began
  // with.
  for (const auto& [option, min, max, value] : bounded)
    if (parser.isSet(option))
      if (const QString error = boundedNumberError(parser, option, min, max, value);
          !error.isEmpty())
        return failWith(error);
  // The count is counted within the delay; without one it would mean nothing.
  if (parser.isSet(alarmCount) && result.alarmDelaySeconds == 0)
    return failWith(QStringLiteral("--alarm-count goes with --alarm-delay. Try --help."));
  // A name lookKindNamed() does not know gives no kind and is refused; the message builds the
  // accepted names from lookName(), so it follows a renamed look.
  if (parser.isSet(look)) {
    const QString value = parser.value(look);
    const std::optional<LookKind> kind = lookKindNamed(value);
    if (!kind)
      return failWith(
          QStringLiteral("--look: expected %1 or %2, got '%3'. Try --help.")
              .arg(lookName(LookKind::Standard), lookName(LookKind::Accessible), value));
    result.look = *kind;
  }
  // Each of the two sets result.action further down, and only one action can be carried out.
  if (parser.isSet(exportJournal) && parser.isSet(alarmReport))
    return failWith(QStringLiteral("--export-journal and --alarm-report: one at a time."));
  // This and the next two checks refuse an option that would have no effect, so the user learns of
  // it before its value is examined.
  if (parser.isSet(since) && !parser.isSet(exportJournal) && !parser.isSet(alarmReport))
    return failWith(
        QStringLiteral("--since goes with --export-journal or --alarm-report. Try --help."));
  if (parser.isSet(until) && !parser.isSet(exportJournal) && !parser.isSet(alarmReport))
    return failWith(
        QStringLiteral("--until goes with --export-journal or --alarm-report. Try --help."));
  if (parser.isSet(format) && !parser.isSet(alarmReport))
    return failWith(QStringLiteral("--format goes with --alarm-report. Try --help."));
  // Each of the two options fills one of two fields: a time in milliseconds since 1970 (UTC) or an
  // entry's id. printAlarmReport() reads 0 in the time fields as not given. The options are
  // handled separately, so an export may start at an id and end at a time.
  for (const auto& [option, target, idTarget] :
       {std::tuple{&since, &result.exportSinceMs, &result.exportSinceId},
        std::tuple{&until, &result.untilMs, &result.exportUntilId}}) {
    if (!parser.isSet(*option))
      continue;
    const QString value = parser.value(*option);
    // A whole number is an entry's id: the file's order, which no clock can upset.
    bool isId = false;
    // Numbers are tried first. An ISO time with its dashes and colons does not pass as one, but
    // "2026" or "20261216" does and so means an entry's id, not a year or a date.
    const qint64 id = value.toLongLong(&isId);
    if (isId) {
      // Ids below 1 are refused, and so is any id without --export-journal: the alarm report is
      // given times only.
      if (id < 1 || !parser.isSet(exportJournal))
        return failWith(QStringLiteral("--%1: an entry's id (from 1) goes with --export-journal, "
                                       "got '%2'.")
                            .arg(option->names().constFirst(), value));
      *idTarget = id;
      continue;
    }
    // The format takes times with or without milliseconds. 2026-12-16T03:00:00Z becomes
    // 1797390000000, and so does 2026-12-16T06:00:00+03:00, since the offset is applied before the
    // conversion.
    const QDateTime when = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!when.isValid())
      return failWith(QStringLiteral("--%1: expected an ISO 8601 time such as "
                                     "2026-12-16T03:00:00Z, got '%2'.")
                          .arg(option->names().constFirst(), value));
    *target = when.toMSecsSinceEpoch();
  }
  if (parser.isSet(exportJournal)) {
    const QString value = parser.value(exportJournal);
    // "-" stands for standard output and is no path, so it skips the file check.
    if (value != QLatin1String("-")) {
      const QString error = fileValueError(exportJournal.names().constFirst(), value);
      if (!error.isEmpty())
        return failWith(error);
    }
    result.action = CommandLine::Action::ExportJournal;
    // "-" is passed on unchanged for the export to recognise; made absolute, it would name a file
    // called "-" in the current folder. Other paths are resolved against the folder the program
    // was started in.
    result.exportPath = value == QLatin1String("-") ? value : QFileInfo(value).absoluteFilePath();
  }
  if (parser.isSet(alarmReport)) {
    // Empty when --format is absent, since the option has no default value. The check below
    // therefore asks isSet() as well, or every report without --format would be refused.
    const QString value = parser.value(format);
    if (parser.isSet(format) && value != QLatin1String("text") && value != QLatin1String("json"))
      return failWith(QStringLiteral("--format: expected text or json, got '%1'.").arg(value));
    // Equal times are refused too: the end is not part of the period, so nothing would be left in
    // it. Without --until there is no end to compare with yet; printAlarmReport() then uses the
    // current time.
    if (result.untilMs != 0 && result.exportSinceMs >= result.untilMs)
      return failWith(QStringLiteral("--since must come before --until."));
    result.action = CommandLine::Action::AlarmReport;
    // False for "text" and for an absent --format alike, which makes text the default.
    result.reportJson = value == QLatin1String("json");
  }
  return result;
}

// Without --settings the path comes from the executable's own, which Qt knows only while an
// application object exists: create that first, as runApp() and printAlarmReport() do.
QString settingsPathOf(const CommandLine& command) {
  return command.settingsPath.isEmpty() ? settingsPathFor(QCoreApplication::applicationFilePath())
                                        : command.settingsPath;
}

// --journal wins; otherwise the path follows from the settings file, so --settings alone moves the
// journal as well. The need for an application object carries over from settingsPathOf().
QString journalPathOf(const CommandLine& command) {
  return command.journalPath.isEmpty() ? journalPathFor(settingsPathOf(command))
                                       : command.journalPath;
}

// Goes to stderr, so a report or an export sent to standard output is not mixed with messages. The
// text is converted to the locale's encoding for the terminal.
void printCommandError(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName, text.toLocal8Bit().constData());
}

// For a command that was understood but could not be carried out: its 1 differs from the 2 that
// runApp() returns for a command line it cannot act on. Returning the code lets a caller print and
// leave in one statement.
int commandFailed(const QString& text) {
  printCommandError(text);
  return 1;
}
