// The program's command line, run as a process. Help, version and every bad
// command line answer without a display: these cases run with no display at all,
// so a program that tried to open its window would fail differently.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "tests/support/ProgramProcess.h"
#include "Version.h"
#include "tests/support/Wait.h"

namespace {

// The variables through which Qt would pick a platform or find a display. Cases that need a
// running panel pass QT_QPA_PLATFORM=offscreen instead, or keep this list and name the platform on
// the command line.
const ProgramProcess::Environment NoDisplay = {{"QT_QPA_PLATFORM", std::nullopt},
                                               {"DISPLAY", std::nullopt},
                                               {"WAYLAND_DISPLAY", std::nullopt}};

// A file that cannot be opened gives the same empty array as an empty file, so a check through
// this helper must look for content that is really there, as the ones below do.
QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because a failed ASSERT_TRUE leaves with a plain return; that ends only this
// helper, and the calling test goes on. The bytes are flushed when the local QFile is destroyed,
// so the file is complete before a caller starts the program. An existing file is replaced.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
  file.write(bytes);
}

// GoogleTest builds a new fixture for each test, so every case has its own folder, its own copy of
// the program and its own process, and no settings file carries over from one case to the next.
class CommandLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Program = Dir.filePath("QSW2x1");
    // The copy makes the temporary folder the executable's folder, so BesideIni() is a path that a
    // test can fill or expect to be missing without touching the build tree. A fatal failure here
    // keeps the test body from running.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QSW2X1_BINARY), Program));
  }
  QString BesideIni() const { return Dir.filePath("QSW2x1.ini"); }

  // Declared before Process, so destroyed after it: the folder with the executable is removed only
  // once the process object is gone.
  QTemporaryDir Dir;
  QString Program;
  ProgramProcess Process;
};

// One command line and the full answer expected for it. PrefixOnly comes last with a default, so
// the table names it only for the help cases.
struct AnswerCase {
  const char* Name;
  QStringList Arguments;  // "{dir}" stands for the program's folder
  int ExitCode;
  QString Stdout;  // the whole output, or its beginning when PrefixOnly
  // "{dir}" is replaced here too, but not in Stdout. The comparison is always with the whole text,
  // so an empty string demands that nothing was written.
  QString Stderr;
  bool PrefixOnly = false;
};

// Cases print as their names in test reports.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.Name; }

class CommandLineAnswerTest : public CommandLineTest,
                              public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CommandLineAnswerTest, AnswersWithoutDisplayOrWindow) {
  const AnswerCase& c = GetParam();
  QStringList arguments;
  // The parameter is const and replace() changes a string in place, hence the copy. With a folder
  // /tmp/a, "{dir}/none.sqlite" becomes "/tmp/a/none.sqlite"; an argument without the mark passes
  // unchanged.
  for (const QString& a : c.Arguments)
    arguments << QString(a).replace(QStringLiteral("{dir}"), Dir.path());
  ASSERT_TRUE(Process.start(Program, arguments, NoDisplay));
  // The exit code is settled before the texts are compared, and a wrong one prints the program's
  // error output, which usually tells more than the number.
  ASSERT_EQ(Process.waitForExit(), c.ExitCode) << qPrintable(Process.err());
  const QString err = QString(c.Stderr).replace(QStringLiteral("{dir}"), Dir.path());
  if (c.PrefixOnly) {
    EXPECT_TRUE(Process.out().startsWith(c.Stdout)) << qPrintable(Process.out());
  } else {
    EXPECT_EQ(Process.out(), c.Stdout);
  }
  EXPECT_EQ(Process.err(), err);
  // Answering must not leave a settings file behind, not even for the command lines that are
  // accepted.
  EXPECT_FALSE(QFile::exists(BesideIni()));
}

// QSW_VERSION has to be a string literal, since it is joined with its neighbours at compile time.
// The final newline is part of the expected output.
const QString Version = QStringLiteral("qsw2x1 " QSW_VERSION "\n");
// Only the first line is fixed here, so the rest of the help can change without touching the two
// help cases; the options in it are checked by a test of their own.
const QString HelpStart = QStringLiteral("Usage: qsw2x1 [options]\n");

// Exit code 0 goes with help and version, 2 with a command line that is refused, 1 with a
// well-formed one whose journal does not exist. Range cases sit just outside a limit: 4 for 5 to
// 600, 3601 for 0 to 3600, 25 for 1 to 24. AlarmCountOfOne also gives --alarm-delay, so that its
// range is at fault and not the missing partner. The lambda turns Name into the test's name, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineAnswerTest,
    ::testing::Values(
        AnswerCase{"Help", {"--help"}, 0, HelpStart, "", true},
        AnswerCase{"HelpShort", {"-h"}, 0, HelpStart, "", true},
        AnswerCase{"Version", {"--version"}, 0, Version, ""},
        AnswerCase{"VersionShort", {"-V"}, 0, Version, ""},
        AnswerCase{
            "VersionAmongOtherOptions", {"--settings", "x.ini", "--version"}, 0, Version, ""},
        AnswerCase{
            "UnknownOption", {"--bogus"}, 2, "", "QSW2x1: Unknown option 'bogus'. Try --help.\n"},
        AnswerCase{"UnknownSingleDashOption",
                   {"-settingz", "a"},
                   2,
                   "",
                   "QSW2x1: Unknown option 'settingz'. Try --help.\n"},
        AnswerCase{"MissingSettingsValue",
                   {"--settings"},
                   2,
                   "",
                   "QSW2x1: Missing value after '--settings'. Try --help.\n"},
        AnswerCase{"MissingLogFileValue",
                   {"--log-file"},
                   2,
                   "",
                   "QSW2x1: Missing value after '--log-file'. Try --help.\n"},
        AnswerCase{"EmptySettingsValue",
                   {"--settings", ""},
                   2,
                   "",
                   "QSW2x1: --settings needs a file name.\n"},
        AnswerCase{"SettingsIsAFolder",
                   {"--settings", "{dir}"},
                   2,
                   "",
                   "QSW2x1: --settings: '{dir}' is a folder, not a file.\n"},
        AnswerCase{"LogFileCannotBeOpened",
                   {"--log-file", "{dir}/no-such-folder/events.log"},
                   2,
                   "",
                   "QSW2x1: Cannot open the log file '{dir}/no-such-folder/events.log': "
                   "No such file or directory.\n"},
        AnswerCase{"JournalDaysNotAPositiveNumber",
                   {"--journal-days", "0"},
                   2,
                   "",
                   "QSW2x1: --journal-days: expected a whole number of days from 1, got '0'.\n"},
        AnswerCase{"JournalMaxMbNotAPositiveNumber",
                   {"--journal-max-mb", "lots"},
                   2,
                   "",
                   "QSW2x1: --journal-max-mb: expected a whole number of megabytes from 1, got "
                   "'lots'.\n"},
        AnswerCase{"SinceWithoutExport",
                   {"--since", "2026-12-16T03:00:00Z"},
                   2,
                   "",
                   "QSW2x1: --since goes with --export-journal or --alarm-report. Try --help.\n"},
        AnswerCase{"UntilWithoutExportOrReport",
                   {"--until", "2026-12-16T03:00:00Z"},
                   2,
                   "",
                   "QSW2x1: --until goes with --export-journal or --alarm-report. Try --help.\n"},
        AnswerCase{"FormatWithoutReport",
                   {"--format", "json"},
                   2,
                   "",
                   "QSW2x1: --format goes with --alarm-report. Try --help.\n"},
        AnswerCase{"EntryIdWithReport",
                   {"--alarm-report", "--since", "12"},
                   2,
                   "",
                   "QSW2x1: --since: an entry's id (from 1) goes with --export-journal, got "
                   "'12'.\n"},
        AnswerCase{"ReportFormatUnknown",
                   {"--alarm-report", "--format", "xml"},
                   2,
                   "",
                   "QSW2x1: --format: expected text or json, got 'xml'.\n"},
        AnswerCase{"ReportPeriodBackwards",
                   {"--alarm-report", "--since", "2026-12-16T03:00:00Z", "--until",
                    "2026-12-16T02:00:00Z"},
                   2,
                   "",
                   "QSW2x1: --since must come before --until.\n"},
        AnswerCase{"SilenceTooShort",
                   {"--silence-seconds", "4"},
                   2,
                   "",
                   "QSW2x1: --silence-seconds: expected a whole number from 5 to 600, got '4'.\n"},
        AnswerCase{"AlarmDelayTooLong",
                   {"--alarm-delay", "3601"},
                   2,
                   "",
                   "QSW2x1: --alarm-delay: expected a whole number from 0 to 3600, got '3601'.\n"},
        AnswerCase{"AlarmDelayNegative",
                   {"--alarm-delay", "-1"},
                   2,
                   "",
                   "QSW2x1: --alarm-delay: expected a whole number from 0 to 3600, got '-1'.\n"},
        AnswerCase{"AlarmCountOfOne",
                   {"--alarm-delay", "5", "--alarm-count", "1"},
                   2,
                   "",
                   "QSW2x1: --alarm-count: expected a whole number from 2 to 100, got '1'.\n"},
        AnswerCase{"AlarmCountWithoutDelay",
                   {"--alarm-count", "3"},
                   2,
                   "",
                   "QSW2x1: --alarm-count goes with --alarm-delay. Try --help.\n"},
        AnswerCase{"ShelveLongerThanADay",
                   {"--max-shelve-hours", "25"},
                   2,
                   "",
                   "QSW2x1: --max-shelve-hours: expected a whole number from 1 to 24, got '25'.\n"},
        AnswerCase{"ShelveOfNoLength",
                   {"--max-shelve-hours", "0"},
                   2,
                   "",
                   "QSW2x1: --max-shelve-hours: expected a whole number from 1 to 24, got '0'.\n"},
        AnswerCase{"ReportOfAMissingJournal",
                   {"--alarm-report", "--journal", "{dir}/none.sqlite"},
                   1,
                   "",
                   "QSW2x1: no journal {dir}/none.sqlite\n"},
        AnswerCase{"SinceNotATime",
                   {"--export-journal", "-", "--since", "yesterday"},
                   2,
                   "",
                   "QSW2x1: --since: expected an ISO 8601 time such as 2026-12-16T03:00:00Z, "
                   "got 'yesterday'.\n"},
        AnswerCase{"ExportOfAMissingJournal",
                   {"--export-journal", "-", "--journal", "{dir}/none.sqlite"},
                   1,
                   "",
                   "QSW2x1: no journal {dir}/none.sqlite\n"},
        AnswerCase{
            "UnknownLook",
            {"--look", "contrast"},
            2,
            "",
            "QSW2x1: --look: expected standard or accessible, got 'contrast'. Try --help.\n"},
        AnswerCase{"StrayArgument",
                   {"extra"},
                   2,
                   "",
                   "QSW2x1: Unexpected argument 'extra'. Try --help.\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CommandLineTest, HelpNamesEveryOptionOfThePanel) {
  ASSERT_TRUE(Process.start(Program, {"--help"}, NoDisplay));
  ASSERT_EQ(Process.waitForExit(), 0);
  const QString help = Process.out();
  // Each option is looked for together with its value's placeholder, so rewording "<time>" in the
  // help fails here as well. EXPECT rather than ASSERT lets one run report every option that is
  // missing.
  for (const char* option :
       {"-h, --help", "-V, --version", "--settings <file>", "--log-file <file>", "--journal <file>",
        "--journal-days <days>", "--export-journal <file>", "--since <time>", "--alarm-report",
        "--until <time>", "--format <format>", "--look <look>", "--max-shelve-hours <hours>",
        "--alarm-delay <seconds>", "--alarm-count <N>"})
    EXPECT_TRUE(help.contains(QString::fromLatin1(option))) << option << "\n" << qPrintable(help);
  // Qt's own options are accepted but not listed one by one.
  EXPECT_FALSE(help.contains(QStringLiteral("--platformpluginpath")));
  // Where the settings are when none is given, for the installed command too.
  EXPECT_TRUE(help.contains(QStringLiteral("~/.config/qsw2x1/QSW2x1.ini"))) << qPrintable(help);
}

// The settings come from the given file and go back to it; the file beside the
// executable is neither read nor written.
TEST_F(CommandLineTest, SettingsFileIsHonouredAndTheDefaultUntouched) {
  // The same key as in the chosen file but with another address, so reading the wrong file would
  // show up in what is saved.
  const QByteArray beside = "[CONN2]\nADDR=10.9.9.9\n";
  WriteFile(BesideIni(), beside);
  // The space in the name checks that the path survives as one argument.
  const QString chosen = Dir.filePath("site/rack 2.ini");
  // QFile does not create folders, so this has to come before the write.
  ASSERT_TRUE(QDir().mkpath(Dir.filePath("site")));
  // The EXTRA section stands for content that the panel must carry through a save. SOUND is left
  // out on purpose: finding it later proves that the program wrote the file.
  WriteFile(chosen, "[CONN2]\nADDR=10.1.2.3\n[EXTRA]\nKEEP=me\n");

  ASSERT_TRUE(Process.start(Program, {"--settings", chosen}, {{"QT_QPA_PLATFORM", "offscreen"}}));
  // Until the program has its own handler, a terminate signal would simply kill it, with no save
  // and no exit code 0. The wait keeps the signal from arriving too early.
  ASSERT_TRUE(WaitUntil([&] { return Process.catchesTerminate(); }));
  ASSERT_EQ(Process.terminate(), 0);

  // Read only after the program has ended, when its save on the way out is done.
  const QByteArray saved = BytesOf(chosen);
  EXPECT_TRUE(saved.contains("ADDR=10.1.2.3")) << saved.constData();
  EXPECT_TRUE(saved.contains("KEEP=me")) << saved.constData();
  EXPECT_TRUE(saved.contains("SOUND=0")) << saved.constData();  // written in full
  EXPECT_EQ(BytesOf(BesideIni()), beside);
}

// A launcher puts its --settings first; one given after it wins. Qt's own options
// (here the platform and the style) reach Qt.
TEST_F(CommandLineTest, LastSettingsOptionWinsAndQtOptionsKeepWorking) {
  // Neither file exists yet, so afterwards their mere existence tells which path the program used.
  const QString first = Dir.filePath("first.ini"), second = Dir.filePath("second.ini");
  // NoDisplay leaves "-platform offscreen" as the source of the platform, so the program can come
  // up only if Qt receives that option. The second settings option has a single dash, which must
  // count the same as two.
  ASSERT_TRUE(Process.start(
      Program,
      {"--settings", first, "-platform", "offscreen", "-style", "Fusion", "-settings", second},
      NoDisplay));
  // The second condition ends the wait early when the program has already exited; the next check
  // then fails with its error output instead of after a full timeout.
  ASSERT_TRUE(WaitUntil([&] { return Process.catchesTerminate() || Process.waitForExit(0) >= 0; }));
  ASSERT_EQ(Process.terminate(), 0) << qPrintable(Process.err());
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(second));
  EXPECT_FALSE(QFile::exists(BesideIni()));
}

// A relative settings path is taken from the working folder at start.
TEST_F(CommandLineTest, RelativeSettingsPathIsResolvedAgainstTheWorkingFolder) {
  const QString work = Dir.filePath("work");
  ASSERT_TRUE(QDir().mkpath(work));
  // The current folder belongs to the whole test process and the child inherits it at start, so it
  // is changed just around the start.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work));
  // The result is kept and checked only after the folder is restored. An ASSERT on the spot would
  // return first and leave later tests in a temporary folder that is about to be deleted.
  const bool started =
      Process.start(Program, {"--settings", "panel.ini"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  QDir::setCurrent(previous);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitUntil([&] { return Process.catchesTerminate(); }));
  ASSERT_EQ(Process.terminate(), 0);
  EXPECT_TRUE(QFile::exists(Dir.filePath("work/panel.ini")));
  // The log must give the resolved path, work folder included, and not the bare "panel.ini" from
  // the command line.
  EXPECT_TRUE(Process.err().contains(QStringLiteral("settings file %1/panel.ini").arg(work)))
      << qPrintable(Process.err());
}

}  // namespace
